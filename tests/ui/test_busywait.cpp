// A wait shown by the windows (busywait.h): the busy cursor while it lasts; input that arrived during it
// dropped when the thread gets to it; input before and after it delivered.
#include "platform/ui/busywait.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace velmo {
namespace {

using uitest::UiTest;

class BusyWait : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 300, 200);
        edit_ = new TEdit(form_.get());
        edit_->SetParent(form_.get());
        edit_->SetBounds(10, 10, 200, 24);
        ASSERT_TRUE(uitest::ShowAndActivate(*form_));
        edit_->SetFocus();
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }

    // A key typed at the window system's time `stamp` (milliseconds), queued as the window system
    // queues it while the thread is busy.
    void QueueKey(char16_t c, unsigned long stamp) {
        auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
        press->setTimestamp(stamp);
        QCoreApplication::postEvent(WidgetOf(*edit_), press);
    }

    std::unique_ptr<TForm> form_;
    TEdit* edit_ = nullptr;
};

TEST_F(BusyWait, ShowsTheBusyCursorAndDropsOnlyTheInputOfTheWait) {
    // The keys below carry stamps of the window system's clock, as X11's do.
    SetInputStampsAreClock(true);
    constexpr unsigned long kStart = 5'000'000;
    QueueKey(u'a', kStart);
    uitest::ProcessEvents();

    BeginBusyWait();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(BusyWaitShown());
    // A nested wait changes nothing; the outer one ends it.
    BeginBusyWait();
    EndBusyWait();
    EXPECT_TRUE(BusyWaitShown());
    QueueKey(u'b', kStart + 100);
    QueueKey(u'c', kStart + 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EndBusyWait();
    EXPECT_FALSE(BusyWaitShown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    QueueKey(u'd', kStart + 60'000);
    uitest::ProcessEvents();
    SetInputStampsAreClock(false);
    EXPECT_EQ(edit_->Text(), "ad");
}

// Where stamps are not the window system's clock, nothing is dropped: a wait cannot be told from them.
TEST_F(BusyWait, InputStampedWithoutAClockIsNeverDropped) {
    SetInputStampsAreClock(false);
    QueueKey(u'a', 1000);
    uitest::ProcessEvents();
    BeginBusyWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EndBusyWait();
    QueueKey(u'b', 1001);
    uitest::ProcessEvents();
    EXPECT_EQ(edit_->Text(), "ab");
}

TEST_F(BusyWait, AnotherThreadShowsNoWait) {
    std::thread([] {
        BeginBusyWait();
        EndBusyWait();
    }).join();
    std::thread([] { BeginBusyWait(); }).join();
    EXPECT_FALSE(BusyWaitShown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace velmo
