// The order index's table of a register: velmo_r<N>.blocks beside velmo_r<N>.records (SERVER.md), reached
// through the register's connection. The contract is in engine/blocktable.h; each operation is one round trip.
//
// A write knows ahead which answers the order index will ask for (the block its record is counted in, and
// that block's neighbours for a merge), so it sends those statements in its first pipeline, with the
// record's own statements, and primes this table with their results (Prime): the order index's call that
// matches a primed answer takes it without a round trip. An answer not asked for by the matching call is
// dropped with ClearPrimed, at the end of the write.
#pragma once

#include "engine/blocktable.h"
#include "engine/server/connection.h"

#include <string>
#include <vector>

namespace velmo::store {

class ServerBlockTable final : public IBlockTable {
public:
    // Keeps `conn` (owned by the store, which outlives this object); `schema` is "velmo_r<N>.".
    ServerBlockTable(PgConnection& conn, std::string schema) : conn_(&conn), schema_(std::move(schema)) {}

    // The state version the blocks were last loaded at (LoadAll reads it in the same snapshot).
    std::int64_t LoadedVersion() const { return loadedVersion_; }
    void SetLoadedVersion(std::int64_t version) { loadedVersion_ = version; }

    // Statements answering ahead: AddToBlock(sk, delta) (a write), and the block before (after) the block
    // `sk` belongs to, as those statements leave it.
    // `skSql` is the SQL expression of the sort key, over `params` ($1 ...), for a key only the server
    // knows yet (a new record's id).
    PgConnection::Statement AddToBlockStatement(const std::string& skSql, PgParams params, std::int64_t delta) const;
    PgConnection::Statement NeighbourOfKeyStatement(const std::string& sk, bool next) const;
    // Sets the count of block `block.lo` to `block.cnt`.
    PgConnection::Statement SetCountStatement(const Block& block) const;
    // Their results: the next matching call takes it.
    void PrimeAddToBlock(const std::string& sk, std::int64_t delta, const PgResult& result);
    // The neighbour answer for the block that `AddToBlock` primed above holds.
    void PrimeNeighbour(bool next, const PgResult& result);
    void ClearPrimed() { primed_.clear(); }

    TStatus LoadAll(std::vector<Block>* blocks) override;
    TStatus BlockAt(const std::string& sk, std::optional<Block>* block) override;
    TStatus Neighbour(const std::string& lo, bool next, std::optional<Block>* block) override;
    TStatus AddToBlock(const std::string& sk, std::int64_t delta, std::optional<Block>* block) override;
    TStatus SplitBlock(const Block& block, std::int64_t keep, std::optional<std::string>* lo) override;
    TStatus MergeBlocks(const Block& left, const Block& right) override;
    TStatus CountKeys(const std::string& from, const std::string* to, std::int64_t* n) override;
    TStatus LastKey(std::string* sk) override;

private:
    enum class Call { AddToBlock, Previous, Next };
    struct Primed {
        Call call;
        std::string key; // AddToBlock: the sort key; a neighbour: the block's lo
        std::int64_t delta = 0;
        std::optional<Block> answer;
    };
    // Takes the primed answer of this call, if there is one.
    bool TakePrimed(Call call, const std::string& key, std::int64_t delta, std::optional<Block>* block);
    TStatus OneBlock(const std::string& sql, const PgParams& params, std::optional<Block>* block,
                     std::string_view what);
    static std::optional<Block> BlockOf(const PgResult& result);

    PgConnection* conn_;
    std::string schema_;
    std::int64_t loadedVersion_ = -1;
    std::vector<Primed> primed_;
};

} // namespace velmo::store
