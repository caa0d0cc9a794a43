/* Modem lines for pseudo-terminals, preloaded into Wine for tests: a pty has
 * no RTS or DTR, so the modem-line ioctls on a pty slave are answered here
 * and every change is appended to the file named by VANTOR_MODEM_LOG as
 * "RTS 1", "DTR 0", ... Build: cc -shared -fPIC -o modem_shim.so modem_shim.c -ldl
 * (32-bit Wine: -m32, and it also calls __ioctl_time64). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#define MAX_FDS 4096

static int modem_bits[MAX_FDS];

static int IsPtySlave(int fd) {
  struct stat st;
  if (fd < 0 || fd >= MAX_FDS || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143; /* UNIX98 pty slaves */
}

static void LogChange(int before, int after) {
  const char* path = getenv("VANTOR_MODEM_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  if ((before ^ after) & TIOCM_RTS) fprintf(f, "RTS %d\n", (after & TIOCM_RTS) != 0);
  if ((before ^ after) & TIOCM_DTR) fprintf(f, "DTR %d\n", (after & TIOCM_DTR) != 0);
  fclose(f);
}

static int Modem(int fd, unsigned long request, int* bits) {
  int before = modem_bits[fd];
  switch (request) {
    case TIOCMGET: *bits = before | TIOCM_CTS | TIOCM_DSR | TIOCM_CD; return 0;
    case TIOCMSET: modem_bits[fd] = *bits; break;
    case TIOCMBIS: modem_bits[fd] |= *bits; break;
    case TIOCMBIC: modem_bits[fd] &= ~*bits; break;
  }
  LogChange(before, modem_bits[fd]);
  return 0;
}

static int IsModemRequest(unsigned long r) {
  return r == TIOCMGET || r == TIOCMSET || r == TIOCMBIS || r == TIOCMBIC;
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*real_ioctl)(int, unsigned long, ...);
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (IsModemRequest(request) && arg && IsPtySlave(fd)) return Modem(fd, request, arg);
  if (!real_ioctl) real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  return real_ioctl(fd, request, arg);
}

#if defined(__i386__)
int __ioctl_time64(int fd, unsigned long request, ...) {
  static int (*real)(int, unsigned long, ...);
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (IsModemRequest(request) && arg && IsPtySlave(fd)) return Modem(fd, request, arg);
  if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "__ioctl_time64");
  return real(fd, request, arg);
}
#endif
