// The shared personnel table as the window shows it, against a real
// PostgreSQL server on the loopback: the dialog "Personalnummern-Server" and
// its check, the server taken into use without a restart with the PC's own
// table moved there from the menu, and two PCs (two main windows with program
// directories of their own) on one server, the state on the personnel page
// while the server goes away and comes back.

#include "personnel/server/PersonnelServer.h"

#include "app/TPersonnelServerDlg.h"
#include "fileio/FileLocations.h"
#include "personnel/PersonnelDatabase.h"
#include "personnel/PersonnelMode.h"
#include "personnel/SqliteLibrary.h"
#include "personnel/server/PqLibrary.h"
#include "settings/PersonnelServerSettings.h"
#include "tests/app/ReaderProgramFixture.h"
#include "tests/support/PostgresServer.h"

#include <QTest>
#include <cstdlib>
#include <fstream>
#include <future>

namespace pelvaro {
namespace {

using namespace std::chrono_literals;
using test::PostgresServer;
using test::waitUntil;

class PersonnelServerWindowTest : public test::ReaderProgramFixture {
public:
    static void SetUpTestSuite() {
        server = new PostgresServer();
        ::setenv("PGPASSFILE", server->pgpassFile().c_str(), 1);
        // The table as the program makes it, for the rows the tests put there.
        const auto programDirectory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        PersonnelServer owner(BindPqLibrary(programDirectory).library, server->uri(), "Test");
        ASSERT_TRUE(owner.connect().ok());
    }
    static void TearDownTestSuite() {
        ::unsetenv("PGPASSFILE");
        delete server;
        server = nullptr;
    }

protected:
    void SetUp() override {
        ReaderProgramFixture::SetUp();
        placeSqliteBesideProgram();
        if (!server->running())
            server->start();
    }

    static std::string serverSection(const std::string& station) {
        return "[Personnel]\r\nServer=" + server->uri() + "\r\nStation=" + station + "\r\n";
    }

    // What the personnel page says about the server.
    QString state(TMainForm& program) { return program.controls().LabelPersonnelServer->text(); }

    // The personnel number a PC's cache holds for the card, read as its
    // lookups read it.
    static std::optional<std::string> cached(const std::filesystem::path& programDirectory,
                                             const std::string& card) {
        PersonnelDatabase cache(BindSqliteLibrary(locateFiles(programDirectory)).library);
        if (!cache.OpenPersonnelDatabase(programDirectory).ok())
            return std::nullopt;
        return cache.FindPersonnelEntry(card).personnelNumber;
    }

    // Runs the check and waits for its verdict.
    QString check(const std::string& uri) {
        serverDialog().EditServer->setText(QString::fromStdString(uri));
        serverDialog().ButtonCheck->click();
        EXPECT_TRUE(waitUntil([this] { return !windows->personnelServer.checking(); }));
        return serverDialog().LabelCheck->text();
    }

    static inline PostgresServer* server = nullptr;
};

std::u32string typedText(const RecordingInjector& typed) {
    std::u32string text;
    for (const KeyEvent& event : typed.events())
        if (event.pressed && event.key == KeyEvent::Key::Character)
            text += event.character;
    return text;
}

TEST_F(PersonnelServerWindowTest, DialogGreyedOutWithoutLibpqAndNoPasswordInTheAddress) {
    start();
    TPersonnelServerDlg& dialog = windows->personnelServer;
    dialog.setLibrary(nullptr, "Ohne libpq.so.5 gibt es keinen Personalnummern-Server.");
    dialog.fill({"postgresql://pelvaro@db.example/pelvaro", ""});
    for (QWidget* control : std::initializer_list<QWidget*>{
             serverDialog().EditServer, serverDialog().EditStation, serverDialog().ButtonCheck})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(serverDialog().LabelUnavailable->text(),
              "Ohne libpq.so.5 gibt es keinen Personalnummern-Server.");
    EXPECT_TRUE(serverDialog().BitBtn2->isEnabled());

    withServerDialog([this] {
        EXPECT_TRUE(serverDialog().EditServer->isEnabled()) << "libpq is there";
        EXPECT_TRUE(serverDialog().LabelUnavailable->text().isEmpty());
        EXPECT_FALSE(serverDialog().ButtonCheck->isEnabled()) << "nothing to check yet";
        QTest::keyClicks(serverDialog().EditServer, "postgresql://pelvaro:geheim@db.example/pelvaro");
        serverDialog().BitBtn1->click();
        EXPECT_TRUE(windows->personnelServer.isVisible()) << "OK refused";
        EXPECT_EQ(serverDialog().LabelCheck->text(),
                  "Das Passwort gehört nicht in die Adresse, sondern in die Passwortdatei.");
        serverDialog().BitBtn2->click();
    });
    EXPECT_EQ(settingsText().find("Personnel"), std::string::npos);
    EXPECT_FALSE(ui().LabelPersonnelServer->isVisibleTo(&window()));
    EXPECT_FALSE(ui().Personalnummernuebertragen1->isVisible());
}

TEST_F(PersonnelServerWindowTest, CheckShowsTheRowsOrWhyNot) {
    start();
    withServerDialog([this] {
        const QString first = check(server->uri());
        EXPECT_TRUE(first.startsWith("Verbindung in Ordnung")) << first.toStdString();
        server->psql("INSERT INTO pelvaro_personnel (cardcode, persnum, changed_by) VALUES "
                     "('C1C1C1C1C1', '1', 'psql'), ('C2C2C2C2C2', '2', 'psql')");
        const long rows = std::stol(server->psql("SELECT count(*) FROM pelvaro_personnel")[0]);
        EXPECT_EQ(check(server->uri()),
                  QString("Verbindung in Ordnung, %1 Einträge in der Tabelle pelvaro_personnel. "
                          "Bearbeiten ist erlaubt.")
                      .arg(rows));

        const QString reader = check(server->uri(PostgresServer::kReader));
        EXPECT_TRUE(reader.startsWith("Fehlgeschlagen: ") && reader.size() > 20)
            << reader.toStdString();

        const std::filesystem::path wrong = dir.path() / "falsch.pgpass";
        std::ofstream(wrong) << "*:*:*:" << PostgresServer::kOwner << ":falsch\n";
        std::filesystem::permissions(wrong, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write);
        ::setenv("PGPASSFILE", wrong.c_str(), 1);
        const QString refused = check(server->uri());
        ::setenv("PGPASSFILE", server->pgpassFile().c_str(), 1);
        EXPECT_TRUE(refused.startsWith("Fehlgeschlagen: ") && refused.size() > 20)
            << refused.toStdString();
        EXPECT_NE(reader, refused) << "each says what is wrong";
        serverDialog().BitBtn2->click();
    });
    EXPECT_FALSE(ui().LabelPersonnelServer->isVisibleTo(&window())) << "cancel starts nothing";
}

TEST_F(PersonnelServerWindowTest, OkTakesTheServerIntoUseWithoutARestartAndTheOwnTableMovesThere) {
    start();
    dialog().CheckBoxSave->setChecked(true);
    ui().Personalnummernbearbeiten1->trigger();
    server->psql("INSERT INTO pelvaro_personnel (cardcode, persnum, changed_by) VALUES "
                 "('D0D0D0D0D0', '9001', 'psql') ON CONFLICT (cardcode) DO NOTHING");
    server->psql("DELETE FROM pelvaro_personnel WHERE cardcode = 'E0E0E0E0E0'");
    dialogs.typedTexts = {"77"};
    host().setCurrentCode("E0E0E0E0E0"); // into the PC's own table, as a read would
    window().personnel().HandlePersonnelCard();
    EXPECT_FALSE(ui().Personalnummernuebertragen1->isVisible()) << "no server yet";
    withServerDialog([this] {
        QTest::keyClicks(serverDialog().EditServer, QString::fromStdString(server->uri()));
        QTest::keyClicks(serverDialog().EditStation, "Pforte");
        serverDialog().BitBtn1->click();
    });
    EXPECT_TRUE(ui().LabelPersonnelServer->isVisibleTo(&window()));
    EXPECT_TRUE(ui().Personalnummernuebertragen1->isVisible());
    ASSERT_TRUE(waitUntil([this] { return state(window()).contains("verbunden"); }))
        << state(window()).toStdString();
    const auto gridHolds = [this](const QString& card) {
        for (int row = 0; row < ui().StringGrid1->rowCount(); ++row)
            if (ui().StringGrid1->item(row, 1) && ui().StringGrid1->item(row, 1)->text() == card)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return gridHolds("D0D0D0D0D0"); })) << "the grid refilled";
    EXPECT_FALSE(gridHolds("E0E0E0E0E0")) << "the PC's own table is not the server's";

    ui().Personalnummernuebertragen1->trigger();
    EXPECT_EQ(server->psql("SELECT persnum, changed_by FROM pelvaro_personnel "
                           "WHERE cardcode = 'E0E0E0E0E0'"),
              std::vector<std::string>{"77|Pforte"});
    EXPECT_TRUE(waitUntil([&] { return gridHolds("E0E0E0E0E0"); }));

    // A change while the grid is out of sight shows when it comes back.
    ui().PageControlMain->setCurrentWidget(ui().TabSheet2);
    server->psql("INSERT INTO pelvaro_personnel (cardcode, persnum, changed_by) VALUES "
                 "('D1D1D1D1D1', '9002', 'psql') ON CONFLICT (cardcode) DO NOTHING");
    ASSERT_TRUE(waitUntil([&] { return cached(dir.path(), "D1D1D1D1D1") == "9002"; }));
    test::serveEventsFor(200ms); // the sync's word on it arrives meanwhile
    ui().PageControlMain->setCurrentWidget(ui().TabSheet1);
    EXPECT_TRUE(waitUntil([&] { return gridHolds("D1D1D1D1D1"); }));
    EXPECT_EQ(readPersonnelServerSettings(ini), (PersonnelServerSettings{server->uri(), "Pforte"}));
}

TEST_F(PersonnelServerWindowTest, CardAddedAtOnePcIsTypedAtTheOtherAlsoWhileTheServerIsAway) {
    const std::string card = "0A0B0C0D0E";
    server->psql("DELETE FROM pelvaro_personnel WHERE cardcode = '" + card + "'");
    writeSettings("[Serial]\r\nPort=1\r\n" + serverSection("Pforte"));
    ASSERT_TRUE(reader.mapAsPort(ini, 1));
    start();
    sim::ReaderSimulator otherReader;
    auto other = otherProgram("[Serial]\r\nPort=1\r\n" + serverSection("Lager"));
    ASSERT_TRUE(otherReader.mapAsPort(other->ini, 1));
    auto recorder = std::make_unique<RecordingInjector>();
    const RecordingInjector& typed = *recorder;
    start(*other, std::move(recorder));
    for (TMainForm* program : {&window(), &other->window()})
        ASSERT_TRUE(waitUntil([&] { return state(*program).contains("verbunden"); }))
            << state(*program).toStdString();
    other->window().controls().CheckBoxSndPSNR->setChecked(true);
    other->window().controls().PageControlMain->setCurrentWidget(
        other->window().controls().TabSheet2);
    other->window().controls().SpeedButtonStart->click();

    ui().Personalnummernbearbeiten1->trigger();
    dialogs.typedTexts = {"4711"};
    whileReading(ui().OneCardButton, [&] { reader.sendCard(Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x0E}); });
    EXPECT_TRUE(texts().empty()) << texts().front().toStdString();
    const auto added = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return cached(other->dir.path(), card) == "4711"; }, 2s));
    RecordProperty("other_pc_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - added)
                                        .count()));

    const auto holdCard = [&] {
        auto sending = std::async(std::launch::async, [&] {
            return otherReader.sendCard(Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x0E});
        });
        ASSERT_TRUE(waitUntil([&] { return sending.wait_for(0ms) == std::future_status::ready; }));
        EXPECT_TRUE(sending.get().acknowledged);
    };
    holdCard();
    ASSERT_TRUE(waitUntil([&] { return typedText(typed) == U"4711"; }));

    server->stop();
    for (TMainForm* program : {&window(), &other->window()})
        EXPECT_TRUE(waitUntil([&] { return state(*program).contains("nicht erreichbar"); }))
            << state(*program).toStdString();
    EXPECT_TRUE(state(window()).contains("nur Lesen"));
    holdCard();
    EXPECT_TRUE(waitUntil([&] { return typedText(typed) == U"47114711"; }))
        << "the cache still knows the card";

    server->start();
    for (TMainForm* program : {&window(), &other->window()})
        EXPECT_TRUE(waitUntil([&] { return state(*program).contains("verbunden"); }, 30s))
            << state(*program).toStdString();
    other->window().controls().SpeedButtonStopp->click();
}

} // namespace
} // namespace pelvaro
