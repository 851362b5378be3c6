// kvrns-cli mqtt where the build has no MQTT client library.

#include "app/cli/cli_internal.h"

namespace kvrns::cli {

int mqttCommand(Session& s)
{
    return s.fail("kvrns-cli: this build has no MQTT (built without libmosquitto, KVRNS_MQTT=OFF)");
}

}  // namespace kvrns::cli
