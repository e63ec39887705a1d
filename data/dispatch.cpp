#include "data/dispatch.h"

#include <map>
#include <mutex>

namespace velmo {

namespace {

struct RulesTable {
    std::mutex mutex;
    // Node-based, so a pointer answered by FindDispatchRules stays valid while other classes register.
    std::map<const TClassInfo*, TDispatchRules> rules;
};

RulesTable& Table() {
    static RulesTable table;
    return table;
}

} // namespace

void RegisterDispatchRules(const TClassInfo& cls, TDispatchRules rules) {
    RulesTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.rules[&cls] = std::move(rules);
}

const TDispatchRules* FindDispatchRules(const TClassInfo& cls) {
    RulesTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.rules.find(&cls);
    return it == table.rules.end() ? nullptr : &it->second;
}

} // namespace velmo
