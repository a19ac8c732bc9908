/*
 * Tells whether a local display is there by connecting to its Unix socket and closing again,
 * without speaking either display protocol. The variables' values are turned into socket names
 * first; whatever cannot be parsed or tried counts as answering, so false always follows a failed
 * connect.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/display_probe.h"

namespace app {
namespace {

bool accepts(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL byte
  if (path.size() + offset >= sizeof(addr.sun_path)) return true;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return true;
  // The length stops at the name's end, since trailing zero bytes would count as part of an
  // abstract name.
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

// ":0", ":0.0" and "unix:0" are local; "host:0" is remote and not probed.
bool x11Answers(const std::string& display) {
  std::string rest = display;
  if (rest.rfind("unix:", 0) == 0) rest = rest.substr(4);
  if (rest.empty() || rest[0] != ':') return true;
  // In ":0.1" the dot is at 2, so one character, "0", is taken; the screen number is not in the
  // socket's name.
  std::string number =
      rest.substr(1, rest.find('.') == std::string::npos ? std::string::npos : rest.find('.') - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return true;
  std::string socket = "/tmp/.X11-unix/X" + number;
  return accepts(socket, false) || accepts(socket, true);
}

bool waylandAnswers(const std::string& name) {
  if (!name.empty() && name[0] == '/') return accepts(name, false);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return true;
  return accepts(std::string(runtime) + "/" + name, false);
}

}  // namespace

bool displayAnswers() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland && waylandAnswers(wayland)) return true;
  const char* x11 = std::getenv("DISPLAY");
  if (x11 && *x11) return x11Answers(x11);
  // Without DISPLAY, a named Wayland display has failed by now; with neither variable set the
  // answer is true.
  return !(wayland && *wayland);
}

}  // namespace app
