// The PostgreSQL back end of the score store (ScoreStore.h).
#include "ScoreStore.h"

namespace scoreserver {

std::unique_ptr<StoreBackend> OpenPostgresBackend(const std::string& /*uri*/, std::string& error) {
    error = "this build takes SQLite files only";
    return nullptr;
}

}  // namespace scoreserver
