// The one copy of the JSON code that every other file declares extern (json_instances.hpp).
#include "json/json_instances.hpp"

QV_JSON_INSTANCES(template)
