// The order index's table in a record file: the `blocks` table beside `records` (FORMAT.md, "blocks"),
// reached through the file's connection. The contract is in engine/blocktable.h.
#pragma once

#include "engine/blocktable.h"
#include "engine/file/connection.h"

namespace velmo::store {

class FileBlockTable final : public IBlockTable {
public:
    // Keeps `conn` (owned by the store, which outlives this object).
    explicit FileBlockTable(Connection& conn) : conn_(&conn) {}

    TStatus LoadAll(std::vector<Block>* blocks) override;
    TStatus BlockAt(const std::string& sk, std::optional<Block>* block) override;
    TStatus Neighbour(const std::string& lo, bool next, std::optional<Block>* block) override;
    TStatus AddToBlock(const std::string& sk, std::int64_t delta, std::optional<Block>* block) override;
    TStatus SplitBlock(const Block& block, std::int64_t keep, std::optional<std::string>* lo) override;
    TStatus MergeBlocks(const Block& left, const Block& right) override;
    TStatus CountKeys(const std::string& from, const std::string* to, std::int64_t* n) override;
    TStatus LastKey(std::string* sk) override;

private:
    // One row of (lo, cnt) or none, from a query over the blocks.
    TStatus OneBlock(Query& q, std::optional<Block>* block);
    TStatus SetCount(const std::string& lo, std::int64_t cnt);

    Connection* conn_;
};

} // namespace velmo::store
