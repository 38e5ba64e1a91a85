#pragma once
// Every row type of the data model, and the list of the eighteen tables.
#include <vector>

#include "core/db/models/asset_models.hpp"
#include "core/db/models/legacy_models.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/db/models/task_models.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/models/user_models.hpp"
