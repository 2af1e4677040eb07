// A topic dragged with the mouse in the topic tree, on a private X server
// (Xvfb) driven by xdotool: the drag and drop of the real window system, not
// events made up by the test.
#include "helpdesk/ui/TfrmMain.h"
#include "helpdesk/ui/TreeWalk.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/helpdesk/HelpFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using platform::db::Value;

// Counts the drag moves a widget gets (while a drag runs, in its own loop).
struct DragMoves : QObject {
    explicit DragMoves(QWidget& widget) : widget_(widget) { widget_.installEventFilter(this); }
    ~DragMoves() override { widget_.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::DragMove;
        return false;
    }
    QWidget& widget_;
    int count = 0;
};

class TreeDrag : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::ui::SetStdFormsVariant(&variant_);
        // 1 Start { 2 Logowanie, 3 Opcje { 4 Serwer } }, 5 Koniec
        helpdesk::CommandLine line;
        line.DatabaseFile = fx_.MakeFile("vigilor.sbd", {{1, 0, "Start", "idh_start"},
                                                         {2, 1, "Logowanie", "TfrmLogin"},
                                                         {3, 1, "Opcje", "TfrmOptions"},
                                                         {4, 3, "Serwer", "TfraProxy"},
                                                         {5, 0, "Koniec", "idh_end"}});
        line.Developer = true;
        dm_ = std::make_unique<helpdesk::TdmMain>(line, helpdesk_test::kPassword);
        frm_ = std::make_unique<helpdesk::TfrmMain>(*dm_);
        frm_->move(0, 0);
        frm_->show();
        frm_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frm_.get()));
        ForEachTreeNode(*frm_->ui.ctlTopicTree,
                        [](QTreeWidgetItem& item) { item.setExpanded(true); });
    }
    void TearDown() override {
        frm_.reset();
        dm_.reset();
        foundation::ui::SetStdFormsVariant(nullptr);
    }
    QTreeWidgetItem& Node(int id) {
        QTreeWidgetItem* found = nullptr;
        helpdesk::ForEachTreeNode(*frm_->ui.ctlTopicTree, [&](QTreeWidgetItem& item) {
            if (item.data(helpdesk::tcCaption, helpdesk::kTopicIDRole).toInt() == id)
                found = &item;
        });
        return *found;
    }
    int Parent(int id) {
        auto rows = dm_->dbMain.dbMain().Query(
            "SELECT \"parent\" FROM \"topic\" WHERE \"id_topic\"=?", {Value(id)});
        return static_cast<int>(rows.rows[0][0].Integer());
    }
    // The middle of a topic's caption (Fraction of its height from the top)
    // on the screen.
    QPoint OnScreen(int id, double Fraction = 0.5) {
        auto& tree = *frm_->ui.ctlTopicTree;
        const QRect row = tree.visualItemRect(&Node(id));
        return tree.viewport()->mapToGlobal(
            QPoint(row.left() + 30, row.top() + static_cast<int>(row.height() * Fraction)));
    }
    // Presses on From, moves in steps to To and lets go, while this process
    // serves the drag.
    void Drag(const QPoint& From, const QPoint& To) {
        QStringList arguments{"mousemove", QString::number(From.x()), QString::number(From.y()),
                              "mousedown", "1"};
        for (int step = 1; step <= 6; ++step) {
            const QPoint at = From + (To - From) * step / 6;
            arguments << "sleep"
                      << "0.1"
                      << "mousemove" << QString::number(at.x()) << QString::number(at.y());
        }
        arguments << "sleep"
                  << "0.3"
                  << "mouseup"
                  << "1";
        QProcess xdotool;
        xdotool.start("xdotool", arguments);
        ASSERT_TRUE(xdotool.waitForStarted());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
        // xdotool is done once the X server has the release; a loaded machine
        // may not have delivered it to this process yet: a round trip to the
        // server brings every event before it, then the drop is waited for.
        QGuiApplication::sync();
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, 10000));
    }

    helpdesk_test::HelpFixture fx_;
    helpdesk::THelpFormsVariant variant_{fx_.AppInfo()};
    std::unique_ptr<helpdesk::TdmMain> dm_;
    std::unique_ptr<helpdesk::TfrmMain> frm_;
};

TEST_F(TreeDrag, ATopicDraggedOntoAnotherBecomesItsChild) {
    frm_->GoToTopicID(4);
    Drag(OnScreen(4), OnScreen(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Parent(4) == 5; }, 3000)) << Parent(4);
    EXPECT_EQ(Node(4).parent(), &Node(5));
}

// Into its own branch the drop is refused while dragging: the drag went over
// the tree, and the topic stayed where it was.
TEST_F(TreeDrag, ATopicStaysOutOfItsOwnBranch) {
    frm_->GoToTopicID(3);
    DragMoves moves(*frm_->ui.ctlTopicTree->viewport());
    Drag(OnScreen(3), OnScreen(4));
    EXPECT_GT(moves.count, 0) << "the drag never reached the tree";
    EXPECT_EQ(Parent(3), 1);
    EXPECT_EQ(Parent(4), 3);
}

// Let go at the top edge of another, a topic lands just above it.
TEST_F(TreeDrag, ATopicLetGoAtTheTopEdgeOfAnotherGoesAboveIt) {
    frm_->GoToTopicID(3);
    Drag(OnScreen(3), OnScreen(5, 0.1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Parent(3) == 0; }, 3000)) << Parent(3);
    EXPECT_EQ(Node(4).parent(), &Node(3)) << "its branch came along";
    auto& tree = *frm_->ui.ctlTopicTree;
    ASSERT_EQ(tree.topLevelItemCount(), 3);
    EXPECT_EQ(tree.topLevelItem(1), &Node(3));
    EXPECT_EQ(tree.topLevelItem(2), &Node(5));
}

} // namespace

// Starts its own X server: the drags are real mouse events.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::XvfbDisplay xvfb("1024x768x24");
    if (xvfb.Display().empty())
        return 1;
    qputenv("DISPLAY", xvfb.Display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
