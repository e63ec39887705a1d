// Repaints and geometry changes asked for while a control paints: never a recursive paint (Qt's warnings
// fail the test), and what must be repainted is repainted right after, so the window shows what a full
// repaint shows.
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "tests/ui/uitest.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Qt's warnings while a test runs, caught instead of printed.
class TQtWarnings {
public:
    TQtWarnings() {
        messages_ = &list_;
        previous_ = qInstallMessageHandler(&Handle);
    }
    ~TQtWarnings() {
        qInstallMessageHandler(previous_);
        messages_ = nullptr;
    }
    TQtWarnings(const TQtWarnings&) = delete;
    TQtWarnings& operator=(const TQtWarnings&) = delete;
    const std::vector<std::string>& List() const { return list_; }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && messages_) messages_->push_back(text.toStdString());
    }
    static inline std::vector<std::string>* messages_ = nullptr;
    std::vector<std::string> list_;
    QtMessageHandler previous_ = nullptr;
};

// A control that fills itself with `fill` (its colour until set), then runs what the test asks of its
// Paint. Setting `fill` asks for no repaint: whoever sets it repaints.
class TPaintProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    std::function<void(TPaintProbe&)> onPaint;
    TColor fill = clNone;

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(fill == clNone ? Color() : fill);
        Canvas()->FillRect(ClientRect());
        if (onPaint) onPaint(*this);
    }
};

bool IsPaintWarning(const std::string& text) {
    return text.find("paint") != std::string::npos || text.find("Paint") != std::string::npos;
}

// A matrix of painted cells as a grid lays them out: three columns of three cells, 40 x 20 each, made
// row by row (so painted row by row), each column in its own colour; below them a status cell.
class PaintNesting : public UiTest, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int kRows = 3;
    static constexpr int kColumns = 3;

    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetColor(clWhite);
        form_->SetBounds(0, 0, 200, 80);
        status_ = new TPaintProbe(form_.get());
        status_->SetParent(form_.get());
        status_->SetBounds(0, kRows * 20, 40, 20);
        const TColor colors[kColumns] = {clRed, clBlue, clGreen};
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < kColumns; ++col) {
                auto* cell = new TPaintProbe(form_.get());
                cell->SetParent(form_.get());
                cell->SetColor(colors[col]);
                cell->SetBounds(col * 40, row * 20, 40, 20);
                cells_[row][col] = cell;
            }
        }
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }

    // Widens the first column by 20 pixels from inside a paint and moves the later columns along,
    // repainting every cell it touches, as a grid cell whose text does not fit widens its column. A
    // cell that does not move (painted before the others) gets new contents (yellow) on the way.
    void WidenFirstColumn() {
        for (int row = 0; row < kRows; ++row) {
            cells_[row][0]->SetWidth(60);
            cells_[row][0]->Repaint();
            for (int col = 1; col < kColumns; ++col) {
                cells_[row][col]->SetLeft(cells_[row][col]->Left() + 20);
                cells_[row][col]->Repaint();
            }
        }
        status_->fill = clYellow;
        status_->Repaint();
    }

    std::unique_ptr<TForm> form_;
    TPaintProbe* cells_[kRows][kColumns] = {};
    TPaintProbe* status_ = nullptr;
};

TEST_P(PaintNesting, AWideningColumnIsLaidOutAndRepaintedWithoutRecursion) {
    TQtWarnings warnings;
    TPaintProbe* widening = cells_[GetParam()][0];
    widening->onPaint = [this](TPaintProbe& self) {
        if (self.Width() == 40) WidenFirstColumn();
    };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    ASSERT_TRUE(uitest::WaitUntil([&] { return widening->Width() == 60; }));
    uitest::ProcessEvents();
    std::vector<std::string> paintWarnings;
    for (const std::string& w : warnings.List())
        if (IsPaintWarning(w)) paintWarnings.push_back(w);
    EXPECT_TRUE(paintWarnings.empty()) << ::testing::PrintToString(paintWarnings);

    auto shown = uitest::GrabShown(*form_);
    struct TProbe {
        int x;
        TColor color;
    };
    for (int row = 0; row < kRows; ++row) {
        for (TProbe p : {TProbe{0, clRed}, TProbe{59, clRed}, TProbe{60, clBlue}, TProbe{99, clBlue},
                         TProbe{100, clGreen}, TProbe{139, clGreen}, TProbe{140, clWhite}}) {
            SCOPED_TRACE("row " + std::to_string(row) + " x " + std::to_string(p.x));
            EXPECT_EQ(shown->Pixel(p.x, row * 20 + 10), p.color);
        }
    }
    EXPECT_EQ(shown->Pixel(20, kRows * 20 + 10), clYellow);
}

// The cell that widens its column: the first painted, one in the middle, the last painted.
INSTANTIATE_TEST_SUITE_P(Rows, PaintNesting, ::testing::Values(0, 1, 2));

} // namespace
} // namespace velmo
