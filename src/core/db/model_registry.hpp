#pragma once
// The eighteen tables of the data model as schema data, in an order that satisfies their
// foreign keys (referenced tables first).
#include <string_view>
#include <vector>

#include "core/db/table.hpp"

namespace qv::core::db {

const std::vector<const TableInfo*>& model_tables();
// The table's current definition; nullptr for a name that is not one of the eighteen.
const TableInfo* model_table(std::string_view name);

}  // namespace qv::core::db
