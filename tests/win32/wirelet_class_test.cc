// CWirelet used as the class library's clients use it: this program is
// linked against Wirelet.dll's import library, so construction, the
// members, the virtual destructor and the two statics all go through the
// DLL's exports (thiscall members, the vtable and data imported from the
// DLL), with the 32-bit layout of the class shared by both sides.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "http_client/wirelet.h"

namespace {

TEST(WireletClass, MembersAndStaticsThroughTheDll) {
  ASSERT_EQ(CWirelet::m_nHTTPInstanceCount, 0u);
  CWirelet* first = new CWirelet();
  EXPECT_EQ(CWirelet::m_nHTTPInstanceCount, 1u);
  // The first instance started Windows Sockets into the exported WSADATA.
  WSADATA started;
  static_assert(sizeof started <= sizeof CWirelet::wsaHTTPData.bytes, "WSADATA fits");
  std::memcpy(&started, CWirelet::wsaHTTPData.bytes, sizeof started);
  EXPECT_GE(LOBYTE(started.wVersion), 1);

  first->SetServerHost("gate.example.org");
  first->SetServerHostIP("192.168.100.200.77");  // only 15 characters are kept
  EXPECT_STREQ(first->m_szServerHost, "gate.example.org");
  EXPECT_STREQ(first->m_szServerIP, "192.168.100.200");

  CWirelet* copy = new CWirelet(*first);
  EXPECT_EQ(CWirelet::m_nHTTPInstanceCount, 2u);
  EXPECT_STREQ(copy->m_szServerHost, "gate.example.org");

  CWirelet third;
  third = *copy;
  EXPECT_STREQ(third.m_szServerIP, "192.168.100.200");
  EXPECT_EQ(CWirelet::m_nHTTPInstanceCount, 3u);

  EXPECT_EQ(first->Close(), 0);  // no connection open
  EXPECT_EQ(first->Stop(), 1);
  first->memPostup();

  delete copy;  // through the DLL's vtable
  delete first;
  EXPECT_EQ(CWirelet::m_nHTTPInstanceCount, 1u);
}

}  // namespace
