// The reporter's window driven as a user would: its texts and layouts, what
// a send would upload shown before sending, a send against the simulator's
// crash report server, a failed send, a cancelled one, the auto-close, the
// text limits, and a screenshot.
#include "crashreporterdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "core/base64.h"
#include "core/inistore.h"
#include "support/simnet.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::SimNetwork;
using test::TempDir;

// The dump's file name; a send must report it back unchanged as the FileName field, and the
// details view must show it.
constexpr char kName[] = "1.1.4.6-20261213-151403-30187-30188.dmp";

// Answers every message box and keeps its text.
class Boxes {
 public:
  // Questions (yesNo true) are answered with m_yes and plain messages with true; the handler keeps
  // this, so the destructor removes it before the object goes away.
  explicit Boxes(bool yes = true) : m_yes(yes) {
    CCrashReporterDlg::SetMessageBoxHandler([this](QWidget*, const QString& text, bool yesNo) {
      texts.push_back(text);
      return yesNo ? m_yes : true;
    });
  }
  ~Boxes() { CCrashReporterDlg::SetMessageBoxHandler(nullptr); }
  // Changes the reply between clicks, as the cancel test does by refusing first and accepting
  // second.
  void answer(bool yes) { m_yes = yes; }
  // Every box text in the order shown, so a test can compare the whole list and catch an extra
  // box.
  QStringList texts;

 private:
  bool m_yes;
};

// A simulator with crash set and dns cleared, a temporary folder and a 3000-byte dump named kName
// in it; dir is declared before dump because dump is initialised from it.
struct Site {
  SimNetwork sim{[] {
    SimNetwork::Options o;
    o.crash = true;
    o.dns = false;
    return o;
  }()};
  TempDir dir;
  std::string dump = dir.file(kName);
  Site() { test::WriteAll(dump, std::string(3000, 'd')); }
  // Points the dialog at this site's dump and the simulator's crash address; every other option
  // keeps its default.
  CCrashReporterDlg::Options options() const {
    CCrashReporterDlg::Options o;
    o.dumpPath = dump;
    o.server = sim.address("crash");
    return o;
  }
};

// Types text as key presses; the test library's key clicks know ASCII only.
void Type(QWidget* widget, const QString& text) {
  // Each character becomes a press and a release with key code 0 and the character as the event
  // text, which the edit widgets take as typed input.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// qobject_cast yields null when the control with this id is not a push button.
QPushButton* Button(CCrashReporterDlg& d, int id) {
  return qobject_cast<QPushButton*>(d.control(id));
}
// The stage label is hidden while idle, so its text matters only once a send has started.
QString StageText(CCrashReporterDlg& d) {
  return qobject_cast<QLabel*>(d.control(CCrashReporterDlg::kStage))->text();
}

// Without options and without a Boxes handler the window must open in its short, idle layout,
// whose height ends at the kShortEdge marker.
TEST(CrashReporterDlg, OpensShortAndIdle) {
  CCrashReporterDlg d({});
  d.show();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("发送错误报告"));
  // The client's icon and the window menu's one item.
  EXPECT_FALSE(d.windowIcon().isNull());
  // Exactly two items: a separator, then About carrying kSysAbout as its data.
  ASSERT_EQ(d.systemMenu()->actions().size(), 2);
  EXPECT_TRUE(d.systemMenu()->actions()[0]->isSeparator());
  EXPECT_EQ(d.systemMenu()->actions()[1]->text(), QStringLiteral("关于(&A)"));
  EXPECT_EQ(d.systemMenu()->actions()[1]->data().toInt(), CCrashReporterDlg::kSysAbout);
  EXPECT_TRUE(qobject_cast<QCheckBox*>(d.control(CCrashReporterDlg::kRestart))->isChecked());
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Idle);
  EXPECT_EQ(Button(d, CCrashReporterDlg::kCancel)->text(), QStringLiteral("不发送"));
  EXPECT_TRUE(Button(d, CCrashReporterDlg::kSend)->isEnabled());
  EXPECT_FALSE(d.control(CCrashReporterDlg::kStage)->isVisible());
  EXPECT_EQ(d.height(), d.control(CCrashReporterDlg::kShortEdge)->y());
  // Description and email stay disabled until More shows the full layout.
  EXPECT_FALSE(d.control(CCrashReporterDlg::kDescription)->isEnabled());
  EXPECT_FALSE(d.control(CCrashReporterDlg::kEmail)->isEnabled());
  bool intro = false;
  // The intro label has no id, so every label is searched; the OR keeps a match once one is found.
  for (QLabel* label : d.findChildren<QLabel*>()) {
    intro |=
        label->text() == QStringLiteral(
                             "TarvoxAssist程序出现错误已中止运行。\n我们已经创建了一个错误报告。\n"
                             "您可以将它发送给我们，以帮助我们找出问题。");
  }
  EXPECT_TRUE(intro);

  // More toggles: the first click grows the window to kFullEdge and enables both texts, the second
  // shrinks it back.
  QTest::mouseClick(Button(d, CCrashReporterDlg::kMore), Qt::LeftButton);
  EXPECT_TRUE(d.fullLayout());
  EXPECT_EQ(d.height(), d.control(CCrashReporterDlg::kFullEdge)->y());
  EXPECT_TRUE(d.control(CCrashReporterDlg::kDescription)->isEnabled());
  EXPECT_TRUE(d.control(CCrashReporterDlg::kEmail)->isEnabled());
  QTest::mouseClick(Button(d, CCrashReporterDlg::kMore), Qt::LeftButton);
  EXPECT_EQ(d.height(), d.control(CCrashReporterDlg::kShortEdge)->y());

  // Esc leaves the window open.
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible());
}

// The whole send: texts typed in the full layout go out as upload fields, and success shows a
// thank-you box and closes the window as accepted.
TEST(CrashReporterDlg, SendsTheTypedTextsAndCloses) {
  Site site;
  ASSERT_TRUE(site.sim.ok());
  Boxes boxes;
  CCrashReporterDlg d(site.options());
  d.show();
  QTest::mouseClick(Button(d, CCrashReporterDlg::kMore), Qt::LeftButton);
  // The email is ASCII and can use keyClicks; the Chinese description needs Type.
  QTest::keyClicks(d.control(CCrashReporterDlg::kEmail), QStringLiteral("me@example.org"));
  Type(d.control(CCrashReporterDlg::kDescription), QStringLiteral("登录时退出"));
  // The spy exists before the click, so a finish during the send cannot be missed.
  QSignalSpy finished(&d, &QDialog::finished);
  QTest::mouseClick(Button(d, CCrashReporterDlg::kSend), Qt::LeftButton);
  // The click switches state at once while the upload runs on, hence the wait of up to 20 seconds
  // for finished.
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Sending);
  EXPECT_EQ(Button(d, CCrashReporterDlg::kCancel)->text(), QStringLiteral("取消"));
  EXPECT_FALSE(Button(d, CCrashReporterDlg::kSend)->isEnabled());
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Done);
  EXPECT_EQ(StageText(d), QStringLiteral("完成"));
  EXPECT_EQ(Button(d, CCrashReporterDlg::kCancel)->text(), QStringLiteral("关闭"));
  EXPECT_EQ(qobject_cast<QProgressBar*>(d.control(CCrashReporterDlg::kProgress))->value(), 100);
  EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("已成功发送错误报告。感谢您的支持！")});

  // The simulator keeps each crash.report request; exactly one must arrive, with the form fields
  // as typed.
  const auto records = site.sim.Requests("crash.report");
  ASSERT_EQ(records.size(), 1u);
  const JsonNode fields = records[0].get().Member("upload").Member("fields");
  EXPECT_EQ(SimNetwork::Member(fields, "Email"), "me@example.org");
  EXPECT_EQ(SimNetwork::Member(fields, "Description"), "登录时退出");
  EXPECT_EQ(SimNetwork::Member(fields, "FileName"), kName);
}

// Returns a marker such as "<0 uploads>" or "<bad>" instead of a body, so a failing comparison
// shows what went wrong.
std::string RecordedBody(const SimNetwork& sim) {
  const auto records = sim.Requests("crash.report");
  if (records.size() != 1) return "<" + std::to_string(records.size()) + " uploads>";
  return Base64Decode(SimNetwork::Member(records[0].get(), "body_b64")).value_or("<bad>");
}

// The details window's text, once the user opened it.
QString DetailsText(CCrashReporterDlg& d) {
  // Gives marker texts when the view is missing, hidden or has no text edit, so a mismatch names
  // its cause.
  QDialog* view = d.detailsView();
  if (view == nullptr || !view->isVisible()) return QStringLiteral("<not shown>");
  auto* text = view->findChild<QPlainTextEdit*>();
  return text == nullptr ? QStringLiteral("<no text>") : text->toPlainText();
}

// The details view shows the whole upload in readable form, and the send carries the dump as read
// then, not as rewritten later.
TEST(CrashReporterDlg, ShowsWhatASendUploadsAndSendsExactlyThat) {
  Site site;
  ASSERT_TRUE(site.sim.ok());
  // A dump with a stray byte and a mark that would reverse the rest of its
  // line: the reader sees both for what they are.
  const std::string dump =
      "TarvoxAssist crash dump\nVersion: 1.1.4.6\nStack:\n  #0 0x401a2f in main\n"
      "Modules:\n  /opt/tarvox/\xff\xe2\x80\xae" "exe.txt\nEnd\n";
  test::WriteAll(site.dump, dump);
  Boxes boxes;
  CCrashReporterDlg d(site.options());
  d.show();
  QTest::mouseClick(Button(d, CCrashReporterDlg::kMore), Qt::LeftButton);
  QTest::keyClicks(d.control(CCrashReporterDlg::kEmail), QStringLiteral("me@example.org"));
  Type(d.control(CCrashReporterDlg::kDescription), QStringLiteral("登录时退出"));

  QTest::mouseClick(Button(d, CCrashReporterDlg::kDetails), Qt::LeftButton);
  ASSERT_TRUE(d.detailsView() != nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.detailsView()));
  const QString shown = DetailsText(d);
  EXPECT_TRUE(d.detailsView()->findChild<QPlainTextEdit*>()->isReadOnly());
  // Each part, from the typed texts to the escaped module line, must appear; on failure the whole
  // shown text is printed.
  for (const QString& part :
       {QStringLiteral("me@example.org"), QStringLiteral("登录时退出"), QString::fromLatin1(kName),
        QStringLiteral("TarvoxAssist crash dump\nVersion: 1.1.4.6\nStack:\n  #0 0x401a2f in main"),
        QStringLiteral("/opt/tarvox/\\xff\\u{202e}exe.txt")}) {
    EXPECT_TRUE(shown.contains(part)) << part.toStdString() << "\nin\n" << shown.toStdString();
  }
  // The user reads, closes the view and sends; the file changing on disk
  // meanwhile changes nothing that goes out.
  QDialog* view = d.detailsView();
  // The view's first push button is its close button, labelled 关闭.
  QPushButton* close = view->findChild<QPushButton*>();
  ASSERT_TRUE(close != nullptr);
  EXPECT_EQ(close->text(), QStringLiteral("关闭"));
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(view->isVisible());
  // Rewrites the dump after the view closed; the body checked below must still hold the original
  // dump.
  test::WriteAll(site.dump, "something else\n");

  QSignalSpy finished(&d, &QDialog::finished);
  QTest::mouseClick(Button(d, CCrashReporterDlg::kSend), Qt::LeftButton);
  // Details is disabled while sending.
  EXPECT_FALSE(Button(d, CCrashReporterDlg::kDetails)->isEnabled());
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Done);
  const std::string body = RecordedBody(site.sim);
  // Passed through ReadableBytes, the uploaded body equals the shown text exactly, and the raw
  // dump bytes read before the rewrite must lie inside it.
  EXPECT_EQ(ReadableBytes(body), shown);
  EXPECT_NE(body.find(dump), std::string::npos);
}

// A missing dump shows 打开文件失败 in the details, and the later send repeats that text in a box and
// stays idle even after the file appears.
TEST(CrashReporterDlg, AnUnreadableDumpIsShownAsSuchAndNeverSent) {
  Site site;
  ASSERT_TRUE(site.sim.ok());
  Boxes boxes;
  CCrashReporterDlg::Options o = site.options();
  o.dumpPath = site.dir.file("missing.dmp");
  CCrashReporterDlg d(o);
  d.show();
  QTest::mouseClick(Button(d, CCrashReporterDlg::kDetails), Qt::LeftButton);
  EXPECT_EQ(DetailsText(d), QStringLiteral("打开文件失败"));
  d.detailsView()->accept();
  // Appearing later changes nothing: the user was told it cannot be read.
  test::WriteAll(o.dumpPath, "late\n");
  QTest::mouseClick(Button(d, CCrashReporterDlg::kSend), Qt::LeftButton);
  EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("打开文件失败")});
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Idle);
  EXPECT_TRUE(Button(d, CCrashReporterDlg::kDetails)->isEnabled());
  // Gives any stray upload time to reach the simulator before the requests are counted.
  QTest::qWait(200);
  EXPECT_EQ(site.sim.Requests("crash.report").size(), 0u);
}

TEST(CrashReporterDlg, ReadableBytesHidesNothing) {
  const struct {
    std::string bytes;
    QString shown;
  } cases[] = {
      {"plain text\n", QStringLiteral("plain text\n")},
      {"form\r\nline\r", QStringLiteral("form\nline\\x0d")},
      {"tab\tand\x01\x7f", QStringLiteral("tab\tand\\x01\\x7f")},
      {"back\\slash\\x41", QStringLiteral("back\\\\slash\\\\x41")},
      {"中文", QStringLiteral("中文")},
      {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
      // Overlong, surrogate, cut short and out of range sequences.
      {"\xc0\xaf", QStringLiteral("\\xc0\\xaf")},
      {"\xed\xa0\x80", QStringLiteral("\\xed\\xa0\\x80")},
      {"\xe4\xb8", QStringLiteral("\\xe4\\xb8")},
      {"\xf8\x90\x80\x80", QStringLiteral("\\xf8\\x90\\x80\\x80")},
      // Controls and marks that hide or reorder text.
      {"a\xc2\x85" "b\xe2\x80\x8b" "c\xe2\x81\xa6" "d\xef\xbb\xbf",
       QStringLiteral("a\\u{0085}b\\u{200b}c\\u{2066}d\\u{feff}")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadableBytes(c.bytes), c.shown) << c.bytes;
  }
}

// A 500 from the simulator ends the send with a 等待回应失败 box; the window returns to idle, Send is
// enabled again, Cancel reads 不发送 again and the window stays open.
TEST(CrashReporterDlg, AFailedSendReturnsToIdle) {
  Site site;
  ASSERT_TRUE(site.sim.ok());
  ASSERT_TRUE(
      site.sim.SetState(R"({"faults": {"crash.report": {"mode": "status", "status": 500}}})"));
  Boxes boxes;
  CCrashReporterDlg d(site.options());
  d.show();
  QTest::mouseClick(Button(d, CCrashReporterDlg::kSend), Qt::LeftButton);
  // A failure does not close the window, so the test waits for the box rather than for finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 20000));
  EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("等待回应失败")});
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Idle);
  EXPECT_TRUE(Button(d, CCrashReporterDlg::kSend)->isEnabled());
  EXPECT_EQ(Button(d, CCrashReporterDlg::kCancel)->text(), QStringLiteral("不发送"));
  EXPECT_TRUE(d.isVisible());
}

// Cancelling during a send asks first: "no" keeps sending, "yes" returns to idle.
TEST(CrashReporterDlg, CancelAsksAndStopsOnYes) {
  Site site;
  ASSERT_TRUE(site.sim.ok());
  // The server holds its answer, so the upload is still running at the click.
  ASSERT_TRUE(site.sim.SetState(R"({"faults": {"crash.report": {"mode": "hang"}}})"));
  Boxes boxes(false);
  CCrashReporterDlg d(site.options());
  d.show();
  QTest::mouseClick(Button(d, CCrashReporterDlg::kSend), Qt::LeftButton);
  // Waiting for the 等待回应 stage makes sure the request is out before Cancel is clicked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return StageText(d) == QStringLiteral("等待回应"); }, 20000));

  QTest::mouseClick(Button(d, CCrashReporterDlg::kCancel), Qt::LeftButton);
  EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("取消发送？")});
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Sending);

  // The second click is answered yes.
  boxes.answer(true);
  QTest::mouseClick(Button(d, CCrashReporterDlg::kCancel), Qt::LeftButton);
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Idle);
  EXPECT_TRUE(Button(d, CCrashReporterDlg::kSend)->isEnabled());
  // Nothing the stopped upload might still say reaches the window.
  site.sim.Control("POST", "/reset", R"({"what": ["faults"]})");
  QTest::qWait(300);
  EXPECT_EQ(boxes.texts.size(), 2);
  EXPECT_EQ(d.state(), CCrashReporterDlg::State::Idle);

  // Outside sending, the button and the close box close the window.
  d.close();
  EXPECT_FALSE(d.isVisible());
}

// The book allows a close at count 2 within the day, so the window arms its timer; text typed by
// the user disarms it, and a count of 5 leaves a new window unarmed.
TEST(CrashReporterDlg, ClosesItselfUnlessTheUserActs) {
  TempDir dir;
  const std::string ini = dir.path() + "config/preferences.ini";
  std::filesystem::create_directories(dir.path() + "config");
  test::WriteAll(ini, "[CrashReporter]\nRestartCount=2\nLastRestartTime=1765600000\n");
  CCrashReporterDlg::Options o;
  o.autoCloseIni = ini;
  // The same fixed time as the book's own test, 38000 seconds after the stored time, so the stored
  // count still belongs to this day.
  o.clock = [] { return std::time_t{1765638000}; };
  {
    CCrashReporterDlg d(o);
    d.show();
    EXPECT_TRUE(d.autoCloseArmed());
    QSignalSpy finished(&d, &QDialog::finished);
    // Calls the timer's slot directly, so the test does not wait for the real delay.
    d.OnAutoCloseTimer();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(d.autoClosed());
    // The close is recorded: count 2 becomes 3 and the time becomes the clock's value.
    EXPECT_EQ(IniFile(ini).GetInt("CrashReporter", "RestartCount", -1), 3);
    EXPECT_EQ(IniFile(ini).GetString("CrashReporter", "LastRestartTime", "", 32), "1765638000");
  }
  {
    CCrashReporterDlg d(o);
    d.show();
    QTest::mouseClick(Button(d, CCrashReporterDlg::kMore), Qt::LeftButton);
    QTest::keyClicks(d.control(CCrashReporterDlg::kDescription), QStringLiteral("x"));
    // One typed character is enough to disarm.
    EXPECT_FALSE(d.autoCloseArmed());
  }
  // Five closes within the day: a further one is refused, so the window is not armed even before
  // it is shown.
  test::WriteAll(ini, "[CrashReporter]\nRestartCount=5\nLastRestartTime=1765600000\n");
  CCrashReporterDlg sixth(o);
  EXPECT_FALSE(sixth.autoCloseArmed());
}

// Texts are limited by width, an ASCII character counting 1 and a Chinese one 2: 250 for the
// email, 1014 for the description.
TEST(CrashReporterDlg, LimitsTheTexts) {
  Boxes boxes;
  CCrashReporterDlg d({});
  d.show();
  QTest::mouseClick(Button(d, CCrashReporterDlg::kMore), Qt::LeftButton);
  auto* email = qobject_cast<QLineEdit*>(d.control(CCrashReporterDlg::kEmail));
  // 251 letters: the last is refused and one box explains the limit.
  QTest::keyClicks(email, QString(251, QLatin1Char('a')));
  EXPECT_EQ(email->text().size(), 250);
  EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("最多只能输入250个英文字符或125个中文字符。")});

  auto* description = qobject_cast<QPlainTextEdit*>(d.control(CCrashReporterDlg::kDescription));
  // 507 Chinese characters are 1014 wide, exactly the limit, so setting them raises no box.
  description->setPlainText(QString(507, QChar(0x4e2d)));
  EXPECT_EQ(boxes.texts.size(), 1);
  description->moveCursor(QTextCursor::End);
  // One more character would make 1016; it is refused and a second box appears.
  Type(description, QStringLiteral("中"));
  EXPECT_EQ(description->toPlainText(), QString(507, QChar(0x4e2d)));
  EXPECT_EQ(boxes.texts.last(), QStringLiteral("最多只能输入1014个英文字符或507个中文字符。"));
  // a=1, b=1, 中=2 gives 4; cutting "ab中文" to 5 keeps "ab中" at 4, since adding 文 would reach 6.
  EXPECT_EQ(TextWidth(QStringLiteral("ab中")), 4);
  EXPECT_EQ(CutToWidth(QStringLiteral("ab中文"), 5), QStringLiteral("ab中"));
}

// Saves the full layout as crashreporter.png in TARVOX_SCREENSHOT_DIR and checks that the intro is
// drawn.
TEST(CrashReporterDlg, Screenshot) {
  CCrashReporterDlg d({});
  d.show();
  QTest::mouseClick(Button(d, CCrashReporterDlg::kMore), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  const QString dir = QStringLiteral(TARVOX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const QImage image = d.grab().toImage();
  ASSERT_TRUE(image.save(dir + QStringLiteral("/crashreporter.png")));
  // The intro text is drawn: dark pixels in its place.
  int ink = 0;
  // Counts pixels with lightness below 100 in x 16 to 299, y 14 to 69; more than 200 means text is
  // there.
  for (int y = 14; y < 70; ++y) {
    for (int x = 16; x < 300; ++x) ink += QColor(image.pixel(x, y)).lightness() < 100 ? 1 : 0;
  }
  EXPECT_GT(ink, 200);
}

}  // namespace
}  // namespace tarvox
