#pragma once

#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

// Creates what is missing of the bodies database (run at every open). A
// failure of the main batch fails the open; the column additions for older
// files fail harmlessly once the columns exist.
Status apply_bodies_schema(Database& db);

}  // namespace norva::offline
