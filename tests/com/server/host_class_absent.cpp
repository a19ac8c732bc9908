// Builds without the embedded host still serve the probe; the host class says why it is missing.
#include "host_class.h"

namespace comserver {

host::Object makeHostApplication() {
  throw host::Failure("InDesign.Application.CS5", host::Operation::Create,
                      "the embedded host is not part of this build");
}

}  // namespace comserver
