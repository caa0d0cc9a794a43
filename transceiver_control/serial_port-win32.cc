// Windows serial port with overlapped I/O: exclusive open of COMn, purge,
// 2-second total time-outs, line settings, queue sizes and event mask; the
// error state is cleared before each write and after a failed transfer.
#include <windows.h>

#include <cstdio>
#include <initializer_list>

#include "transceiver_control/serial_port.h"

namespace vantor {

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// Received character, transmit queue empty, break, line error (0xC5).
constexpr DWORD kEventMask = EV_RXCHAR | EV_TXEMPTY | EV_BREAK | EV_ERR;

class Win32SerialPort : public SerialPort {
 public:
  ~Win32SerialPort() override { Close(); }

  bool Open(int number) override {
    Close();
    // The device namespace form reaches COM10 and above as well.
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", number);
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    PurgeComm(h, kPurgeAll);
    ZeroMemory(&read_, sizeof read_);
    ZeroMemory(&write_, sizeof write_);
    read_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    write_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    port_ = h;
    if (!read_.hEvent || !write_.hEvent) {
      Close();
      return false;
    }
    return true;
  }

  bool Configure(const LineSettings& s) override {
    if (port_ == INVALID_HANDLE_VALUE) return false;
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = kPortTimeoutMs;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = kPortTimeoutMs;
    if (!SetCommTimeouts(port_, &t)) return false;

    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb)) return false;
    dcb.BaudRate = s.baudRate;
    dcb.ByteSize = s.dataBits;
    switch (s.parity) {
      case Parity::kEven: dcb.Parity = EVENPARITY; break;
      case Parity::kMark: dcb.Parity = MARKPARITY; break;
      case Parity::kNone: dcb.Parity = NOPARITY; break;
      case Parity::kOdd: dcb.Parity = ODDPARITY; break;
      case Parity::kSpace: dcb.Parity = SPACEPARITY; break;
    }
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = s.rtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fDtrControl = s.dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (!SetCommState(port_, &dcb)) return false;
    if (!SetupComm(port_, kPortQueueSize, kPortQueueSize)) return false;
    return SetCommMask(port_, kEventMask) != 0;
  }

  void Close() override {
    if (port_ != INVALID_HANDLE_VALUE) {
      // Let the last command (a radio's CAT-off) leave the port before the
      // purge: purging the transmit queue would drop it unsent.
      FlushFileBuffers(port_);
      SetCommMask(port_, 0);
      EscapeCommFunction(port_, CLRRTS);
      EscapeCommFunction(port_, CLRDTR);
      PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR);
      CloseHandle(port_);
      port_ = INVALID_HANDLE_VALUE;
    }
    for (HANDLE* e : {&read_.hEvent, &write_.hEvent}) {
      if (*e) CloseHandle(*e);
      *e = nullptr;
    }
  }

  bool IsOpen() const override { return port_ != INVALID_HANDLE_VALUE; }

  bool Write(const uint8_t* data, size_t count) override {
    if (port_ == INVALID_HANDLE_VALUE) return false;
    DWORD errors = 0;
    COMSTAT stat = {};
    ClearCommError(port_, &errors, &stat);
    // A late or unsolicited answer must never mix into the next reply.
    if (stat.cbInQue > 0) PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR);
    DWORD written = 0;
    if (WriteFile(port_, data, static_cast<DWORD>(count), &written, &write_)) return true;
    if (GetLastError() != ERROR_IO_PENDING) {
      ClearError();
      return false;
    }
    for (;;) {
      if (GetOverlappedResult(port_, &write_, &written, TRUE)) return true;
      if (GetLastError() == ERROR_IO_INCOMPLETE) continue;
      ClearError();
      return true;
    }
  }

  size_t Read(uint8_t* data, size_t count) override {
    if (port_ == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    if (ReadFile(port_, data, static_cast<DWORD>(count), &got, &read_)) return got;
    if (GetLastError() != ERROR_IO_PENDING) {
      ClearError();
      return 0;
    }
    for (;;) {
      if (GetOverlappedResult(port_, &read_, &got, TRUE)) return got;
      // Windows reports a time-out as success with a short count; Wine as
      // ERROR_TIMEOUT. Either way the count is what came.
      if (GetLastError() == ERROR_IO_INCOMPLETE) continue;
      ClearError();
      return got;
    }
  }

  bool SetRts(bool on) override { return Escape(on ? SETRTS : CLRRTS); }
  bool SetDtr(bool on) override { return Escape(on ? SETDTR : CLRDTR); }

 private:
  void ClearError() {
    DWORD errors = 0;
    ClearCommError(port_, &errors, nullptr);
  }
  bool Escape(DWORD function) {
    return port_ != INVALID_HANDLE_VALUE && EscapeCommFunction(port_, function) != 0;
  }

  HANDLE port_ = INVALID_HANDLE_VALUE;
  OVERLAPPED read_ = {};
  OVERLAPPED write_ = {};
};

}  // namespace

std::unique_ptr<SerialPort> NewPlatformSerialPort() {
  return std::make_unique<Win32SerialPort>();
}

}  // namespace vantor
