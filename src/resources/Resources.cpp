#include "resources/Resources.h"

namespace KW {

Resources& Resources::Access() {
    static Resources instance;
    return instance;
}

Resources::~Resources() { delete progress; }

bool Resources::Initialize() {
    if (initialized) return initialize_result;
    initialized = true;
    initialize_result = false;  // no entries without res.xml support
    return initialize_result;
}

void Resources::PurgeUnused() {}

void Resources::Sleep() {}

bool Resources::WakeUp() { return true; }

void Resources::SetProgressCallback(const ClosureDispatcher_1<Resource*>* callback) {
    InstallClosure(progress, callback);
}

void Resources::ClearProgressCallback() { InstallClosure<ClosureDispatcher_1<Resource*>>(progress, nullptr); }

}  // namespace KW
