#include "engine/tool/generator.h"

#include "engine/storeopen.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace velmo {

namespace {

// splitmix64: a small, fixed generator, so that a seed gives the same register on every platform and
// library (the standard distributions may draw different numbers in different standard libraries).
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough below n for picking from short lists.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    template <class T, std::size_t N> const T& Pick(const std::array<T, N>& list) { return list[Below(N)]; }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 32> kSurnames = {
    "陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊", "許", "鄭", "謝", "郭", "洪",   "曾",
    "邱", "廖", "賴", "周", "徐", "蘇", "葉", "莊", "呂", "江", "何", "蕭", "羅", "高", "歐陽", "司馬",
};
constexpr std::array<std::string_view, 40> kGivenChars = {
    "志", "明", "雅", "婷", "家", "豪", "怡", "君", "俊", "傑", "淑", "芬", "建", "宏",
    "美", "玲", "冠", "宇", "欣", "怡", "佳", "穎", "承", "恩", "子", "涵", "柏", "翰",
    "詩", "涵", "宥", "廷", "品", "妤", "彥", "廷", "思", "妤", "哲", "瑋",
};
constexpr std::array<std::string_view, 12> kCities = {
    "臺北市", "新北市", "桃園市", "臺中市", "臺南市", "高雄市",
    "基隆市", "新竹市", "嘉義市", "宜蘭縣", "花蓮縣", "屏東縣",
};
constexpr std::array<std::string_view, 12> kDistricts = {
    "中正區", "大安區", "信義區", "中山區", "松山區", "北區",
    "東區",   "西區",   "南屯區", "三民區", "苓雅區", "板橋區",
};
constexpr std::array<std::string_view, 14> kRoads = {
    "中山路", "中正路", "民生東路", "忠孝西路", "和平路", "復興南路", "建國北路",
    "光復路", "仁愛路", "信義路",   "民權西路", "博愛路", "成功路",   "自由路",
};
constexpr std::array<std::string_view, 4> kSections = {"", "一段", "二段", "三段"};
// Some remarks hold commas and quotes so that exports exercise CSV quoting.
constexpr std::array<std::string_view, 16> kRemarks = {
    "Transferred from another school",
    "Scholarship holder",
    "Member of the chess club",
    "Needs a seat near the board",
    "Allergic to peanuts",
    "Guardian: grandparent",
    "Late enrolment, documents pending",
    "Class prefect",
    "Exchange student, term 2",
    "Basketball team",
    "Says \"present\" in three languages",
    "Library helper on Fridays",
    "Chess, Go and bridge clubs",
    "Bus route 12",
    "Left-handed",
    "Fee waiver approved",
};

std::string Digits(std::uint64_t value, int width) {
    std::string s(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10)
        s[static_cast<std::size_t>(i)] = char('0' + value % 10);
    return s;
}

} // namespace

std::vector<TFieldDef> TStudentGenerator::Fields() {
    return {
        {"學號", 10, true, false, false}, {"性別", 1, false, true, false}, {"年級", 1, false, true, false},
        {"班別", 10, false, true, false}, {"姓名", 20, false, true, true}, {"地址", 60, false, true, true},
        {"備註", 100, false, true, true},
    };
}

std::vector<std::string> TStudentGenerator::Row(std::uint64_t index) const {
    TRandom rnd(seed_ ^ (index * 0xD1B54A32D192ED03ull));
    std::vector<std::string> v;
    v.reserve(7);

    // An affine map modulo 10^10 with a multiplier prime to 10 is a bijection, so keys never repeat; the
    // seed moves the offset.
    constexpr std::uint64_t kKeys = 10'000'000'000ull;
    const std::uint64_t offset = TRandom(seed_).Next() % kKeys;
    const auto key = static_cast<std::uint64_t>(
        (static_cast<unsigned __int128>(index % kKeys) * 6364136223ull + offset) % kKeys);
    v.push_back(Digits(key, 10));

    v.push_back(rnd.Below(2) ? "1" : "0");
    const int grade = 1 + static_cast<int>(rnd.Below(5));
    v.push_back(std::to_string(grade));
    v.push_back(std::to_string(grade) + char('A' + rnd.Below(6)));

    std::string name(rnd.Pick(kSurnames));
    name += rnd.Pick(kGivenChars);
    if (rnd.Below(4) != 0) name += rnd.Pick(kGivenChars);
    v.push_back(std::move(name));

    std::string address(rnd.Pick(kCities));
    address += rnd.Pick(kDistricts);
    address += rnd.Pick(kRoads);
    address += rnd.Pick(kSections);
    if (rnd.Below(3) == 0) address += std::to_string(1 + rnd.Below(300)) + "巷";
    address += std::to_string(1 + rnd.Below(400)) + "號";
    if (rnd.Below(2) == 0) address += std::to_string(2 + rnd.Below(20)) + "樓";
    v.push_back(std::move(address));

    const std::size_t remark = rnd.Below(10);
    v.push_back(remark < 4 ? std::string() : std::string(rnd.Pick(kRemarks)));
    return v;
}

TStatus GenerateStudentFile(const TStoreAddress& address, std::uint64_t count, std::uint64_t seed,
                            const std::function<void(std::uint64_t)>& progress, std::uint64_t sortRun) {
    const TStudentGenerator gen(seed);
    if (sortRun == 0) sortRun = 1;
    // Made and filled together: the register appears whole or not at all, and a register on a server takes
    // the records as one bulk load.
    VELMO_TRY(CreateFilledStore(address, TStudentGenerator::Fields(), [&](TRecordStore& store) -> TStatus {
        TRecord inserted;
        std::vector<std::vector<std::string>> rows;
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t end = std::min(count, done + sortRun);
            // Each run goes in in key order: its inserts then walk the file's B-trees from left to right
            // instead of touching a random page each, which makes large registers several times faster to
            // build. Successive runs still interleave across the whole key range.
            rows.clear();
            for (std::uint64_t i = done; i < end; ++i)
                rows.push_back(gen.Row(i));
            std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
            for (const std::vector<std::string>& row : rows) {
                VELMO_TRY(store.Insert(row, &inserted));
                ++done;
                if (progress && done % 1000 == 0) progress(done);
            }
        }
        return TStatus::OK();
    }));
    if (progress) progress(count);
    return TStatus::OK();
}

} // namespace velmo
