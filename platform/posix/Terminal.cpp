/*
 * Gives access to standard error and to the controlling terminal, plus an EchoOff guard that hides
 * typed input but still echoes the newline. While echo is off, SIGINT, SIGTERM and SIGHUP restore
 * the saved settings and then end the process with the default action. The destructor restores the
 * settings and the earlier handlers. The saved state is global and shared by every EchoOff.
 */
#include "Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "SmallFiles.h"

namespace platform {
namespace {

// The terminal's settings before echo was turned off, for the signal handler to restore.
int gTerminal = -1;
struct termios gSaved;
struct sigaction gSavedInt, gSavedTerm, gSavedHup;

// The default action is set back before the signal is raised again, so the process ends as it
// would have without this handler.
void RestoreAndResignal(int signal) {
  ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

int StandardErrorColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  // 80 columns when the size is unknown or zero, as when standard error is not a terminal.
  return 80;
}

int OpenTerminal(UniqueFd& out) {
  out.Reset(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!out.Valid()) return errno;
  if (!::isatty(out.Get())) {
    out.Reset();
    return ENOTTY;
  }
  return 0;
}

int ReadTerminal(int terminal, void* data, size_t size, size_t& got) {
  return ReadSome(terminal, data, size, got);
}

int WriteTerminal(int terminal, std::string_view utf8) {
  return WriteAll(terminal, utf8.data(), utf8.size());
}

EchoOff::EchoOff(int terminal) {
  // If the settings cannot be read, nothing is changed and gTerminal is not set, so the destructor
  // does nothing.
  if (::tcgetattr(terminal, &gSaved) != 0) return;
  gTerminal = terminal;
  struct sigaction action {};
  action.sa_handler = RestoreAndResignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &gSavedInt);
  ::sigaction(SIGTERM, &action, &gSavedTerm);
  ::sigaction(SIGHUP, &action, &gSavedHup);
  struct termios quiet = gSaved;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  quiet.c_lflag |= ECHONL;
  ::tcsetattr(terminal, TCSAFLUSH, &quiet);
}

EchoOff::~EchoOff() {
  if (gTerminal < 0) return;
  ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
  ::sigaction(SIGINT, &gSavedInt, nullptr);
  ::sigaction(SIGTERM, &gSavedTerm, nullptr);
  ::sigaction(SIGHUP, &gSavedHup, nullptr);
  gTerminal = -1;
}

}  // namespace platform
