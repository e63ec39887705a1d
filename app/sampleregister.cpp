/*
 * Makes the sample student register when its file is missing, filling it through the same dataset
 * class the form uses. The fields are defined first, then the dataset is activated, and each
 * student is inserted, filled and posted. Names, addresses and the other varied values are picked
 * from the fixed lists below by a single Sequence, so they depend on how many draws came before.
 */
#include "app/sampleregister.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <variant>

#include "data/UVelmoDataSet.h"
#include "engine/storeaddress.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"

namespace velmo {

const char* const kStudentRegisterFile = "C:\\Corbel\\Brindle\\學生基本資料.XDB";

namespace {

// Texts in this file are UTF-8; the dataset takes ANSI text.
String A(const char* utf8) { return Utf8ToAnsi(utf8); }

constexpr std::array kSurnames{"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊",
                               "許", "鄭", "謝", "郭", "洪", "曾", "邱", "廖", "賴", "周"};
constexpr std::array kGivenNames{"志明", "淑芬", "家豪", "雅婷", "冠宇", "怡君", "承恩", "欣怡", "宗翰", "佳穎",
                                 "俊傑", "詩涵", "柏宇", "宜蓁", "彥廷", "思妤", "建宏", "美玲", "子軒", "筱涵",
                                 "文傑", "靜怡", "品睿", "郁婷", "哲瑋"};
constexpr std::array kCities{"臺北市大安區", "臺北市信義區", "新北市板橋區", "新北市新店區", "桃園市中壢區",
                             "新竹市東區",   "臺中市西屯區", "臺南市東區",   "高雄市苓雅區", "基隆市仁愛區"};
constexpr std::array kStreets{"和平東路", "忠孝東路", "中山路", "民生路", "復興北路",
                              "成功路",   "建國路",   "自由路", "光明街", "文化路"};
constexpr std::array kClasses{"忠班", "孝班", "仁班", "愛班"};
// Repeated empty entries act as weights: 8 of the 12 are empty, so about two students in three get
// no remark.
constexpr std::array kRemarks{"", "", "", "班長", "", "轉學生", "", "", "籃球校隊", "", "合唱團", ""};

// A small fixed generator, so the register is the same on every machine.
class Sequence {
public:
    // Answers 0 to bound - 1; bound must not be 0. The unsigned product wraps by definition, and
    // the upper 16 bits are used because the low bits of such a generator repeat quickly. The
    // first step leaves 54455 there, so Next(20) would give 15.
    unsigned Next(unsigned bound) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) % bound;
    }

private:
    unsigned state_ = 20261215u;
};

} // namespace

bool EnsureStudentRegister(const String& storedName, int count) {
    TStoreAddress address;
    if (const TStatus parsed = ParseStoredAccessName(storedName, &address); !parsed.ok())
        throw EEngineError(parsed.Message());
    // get_if gives null when the address is not a file path, so a register on a server ends here
    // with false, as does a file that exists.
    const auto* file = std::get_if<std::filesystem::path>(&address);
    if (!file || std::filesystem::exists(*file)) return false;

    TVelmoDataSet register_(nullptr);
    register_.SetAccessUser("Test");
    register_.SetAccessFile(storedName);
    // The FieldByName calls in the loop look fields up by these same texts, so a renamed field
    // must be changed in both places.
    register_.AddFieldDef(A("學號"), 8, true, false, false, false, nullptr, "", "", "");
    register_.AddFieldDef(A("性別"), 1, false, true, false, false, nullptr, "", "", "");
    register_.AddFieldDef(A("年級"), 1, false, true, false, false, nullptr, "", "", "");
    register_.AddFieldDef(A("班別"), 10, false, true, false, false, nullptr, "", "", "");
    register_.AddFieldDef(A("姓名"), 20, false, false, true, false, nullptr, "", "", "");
    register_.AddFieldDef(A("地址"), 60, false, true, true, false, nullptr, "", "", "");
    register_.AddFieldDef(A("備註"), 100, false, true, false, false, nullptr, "", "", "");
    register_.SetActive(true);

    Sequence random;
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing matters, as i / count is 0 throughout. With 60 students, i =
        // 11 gives grade 1, i = 12 gives 2 and i = 59 gives 5.
        const int grade = 1 + i * 5 / count; // about as many students in each of the five grades
        char number[32];
        // The serial runs on across grades, which keeps the keys unique: i = 12 gives "1120013".
        std::snprintf(number, sizeof number, "11%d%04d", grade, i + 1);
        const std::string name = std::string(kSurnames[random.Next(kSurnames.size())]) +
                                 kGivenNames[random.Next(kGivenNames.size())];
        const std::string address = std::string(kCities[random.Next(kCities.size())]) +
                                    kStreets[random.Next(kStreets.size())] + std::to_string(1 + random.Next(300)) +
                                    "號";
        register_.InsertRecord();
        register_.FieldByName(A("學號"))->SetAsString(number);
        register_.FieldByName(A("性別"))->SetAsString(std::to_string(random.Next(2)));
        register_.FieldByName(A("年級"))->SetAsString(std::to_string(grade));
        register_.FieldByName(A("班別"))->SetAsString(A(kClasses[random.Next(kClasses.size())]));
        // Name and address go from UTF-8 straight to wide text, without passing through the ANSI
        // code page as A() does.
        register_.FieldByName(A("姓名"))->SetAsUniCodeStr(Utf8ToWide(name));
        register_.FieldByName(A("地址"))->SetAsUniCodeStr(Utf8ToWide(address));
        register_.FieldByName(A("備註"))->SetAsString(A(kRemarks[random.Next(kRemarks.size())]));
        register_.PostRecord();
    }
    // Closed before returning, since RunStudentProgram next builds the form that opens this
    // register.
    register_.SetActive(false);
    return true;
}

} // namespace velmo
