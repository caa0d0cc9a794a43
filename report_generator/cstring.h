// The class library's string object as it crosses between quorvelrun and
// Quorvel: one member, a pointer to the zero-terminated text, so a reference
// to it is a pointer to that pointer. Each side allocates and frees its own
// strings; the library only reads (and copies) what the caller passes.
#pragma once

#include <cstring>

class CString {
 public:
  CString() : m_pchData(Copy("")) {}
  CString(const char* text) : m_pchData(Copy(text ? text : "")) {}
  CString(const CString& other) : m_pchData(Copy(other.m_pchData)) {}
  CString& operator=(const CString& other) {
    if (this != &other) {
      char* copy = Copy(other.m_pchData);
      delete[] m_pchData;
      m_pchData = copy;
    }
    return *this;
  }
  ~CString() { delete[] m_pchData; }

  const char* GetString() const { return m_pchData; }
  operator const char*() const { return m_pchData; }
  bool IsEmpty() const { return m_pchData[0] == '\0'; }

 private:
  static char* Copy(const char* text) {
    size_t n = strlen(text) + 1;
    char* p = new char[n];
    memcpy(p, text, n);
    return p;
  }
  char* m_pchData;
};

static_assert(sizeof(CString) == sizeof(char*), "CString must stay one pointer wide");
