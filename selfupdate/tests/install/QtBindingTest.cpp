/*
 * Tests bindQtController under the QCoreApplication that main creates before any test runs. Each
 * test builds a Binding, which sets up a SelfUpdateController in dry-run mode over a FakeTransport
 * serving a 20000-byte package, and binds it to a QObject context. Reports pass through the
 * binding and reach Binding::onState only when the application's event loop delivers them. The
 * tests check four things: reports arrive on the application thread, reports for a destroyed
 * context are dropped, destruction racing with reports is handled, and the application quits when
 * no quit callback is given.
 */
#include "selfupdate/QtBinding.h"

#include "FakeTransport.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <memory>

using namespace selfupdate;
using selfupdate::test::FakeTransport;
using selfupdate::test::TempDir;
using selfupdate::test::writeFile;

namespace {

// Shared set-up: one controller whose manifest offers version 2.3.0 over the configured 2.2.2, so
// a check ends in Available and a download-and-install can run to the end.
struct Binding
{
    Binding()
    {
        // The manifest below declares sizeBytes 20000 and a digest for exactly these 20000 'p'
        // bytes, so changing either the length or the fill breaks verification.
        const std::string package(20000, 'p');
        transport->package = package;
        transport->response.statusCode = 200;
        transport->response.body =
            R"({"applicationId":"com.kolvanto.motion","versionName":"2.3.0","versionCode":20300,"installMode":"binary","packageUrl":"https://updates.example.test/app.bin","sha256":")"
            // sha256sum of the package
            R"(de534b8aa85294d06e2e3ac8d3af579ae7843f69ab55f63b0d32dfd025eab61c","sizeBytes":20000})";
        // The target must exist before the controller installs over it.
        writeFile(dir.file("install/app"), "old");
        CheckerConfig config;
        config.versionName = "2.2.2";
        config.manifestUrl = "https://updates.example.test/version.json";
        InstallOptions options;
        options.targetExecutablePath = dir.file("install/app");
        options.relaunchAfterInstall = true;
        options.dryRun = true;
        controller =
            std::make_shared<SelfUpdateController>(config, options, dir.file("staging"), transport);
    }

    void onState(const UpdateState& state)
    {
        phases.push_back(state.phase);
        // The flag is sticky: one report delivered off the application's thread leaves it false
        // for the rest of the test.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    }

    // Delivers queued reports until `done` holds, for at most ten seconds.
    template <typename Done> bool pumpUntil(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        // Each pass processes events for at most 20 ms, so the 10000 ms limit is checked often.
        while (!done() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asks once more so that a condition met during the last pass still counts as success.
        return done();
    }

    TempDir dir;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<SelfUpdateController> controller;
    std::vector<UpdatePhase> phases;
    bool onGuiThread = true;
};

TEST(BindQtController, ReportsArriveOnTheContextThread)
{
    Binding b;
    QObject context;
    int quits = 0;
    // The quit callback only counts calls, so the test can wait for exactly one hand-over.
    bindQtController(
        b.controller, &context, [&](const UpdateState& s) { b.onState(s); }, [&] { ++quits; });
    b.controller->checkForUpdates(true);
    // Nothing is delivered until the event loop runs.
    EXPECT_TRUE(b.phases.empty());
    ASSERT_TRUE(b.pumpUntil([&] { return b.phases.size() >= 2; }));
    // Two reports are expected: Checking, which is posted synchronously, and then the outcome from
    // the worker.
    EXPECT_EQ(b.phases, (std::vector<UpdatePhase>{UpdatePhase::Checking, UpdatePhase::Available}));

    // A null manifest pointer makes the controller use the manifest from the check that just
    // ended.
    b.controller->downloadAndInstall(nullptr);
    ASSERT_TRUE(b.pumpUntil([&] { return quits == 1; }));
    EXPECT_EQ(b.phases.back(), UpdatePhase::InstallerLaunched);
    // The flag covers every report of both operations, including those the worker produced.
    EXPECT_TRUE(b.onGuiThread);
}

TEST(BindQtController, ReportsForADestroyedContextAreDropped)
{
    Binding b;
    auto context = std::make_unique<QObject>();
    // No quit callback is passed here; only state reports matter in this test.
    bindQtController(b.controller, context.get(), [&](const UpdateState& s) { b.onState(s); });
    b.controller->checkForUpdates(true);
    // waitForIdle returns once the worker is done, but its reports are still only posted, not
    // delivered.
    b.controller->waitForIdle();
    // Destroying the context before the loop runs must discard what was posted to it and anything
    // posted later.
    context.reset();
    b.controller->checkForUpdates(false);
    b.controller->waitForIdle();
    QCoreApplication::processEvents();
    // Flushes anything still queued; none of it may reach onState.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(b.phases.empty());
    // Only delivery stops: the controller's own state still follows the second check to Available.
    EXPECT_EQ(b.controller->state().phase, UpdatePhase::Available);
}

// Reports keep coming from another thread while the context is destroyed: none may be
// posted to the object once it is going (AddressSanitizer and ThreadSanitizer show a post
// to a destroyed object), and none is delivered.
TEST(BindQtController, AContextDestroyedWhileReportsArriveGetsNoneOfThem)
{
    Binding b;
    // One fixed report is dispatched over and over; its content does not matter, only its
    // delivery.
    const UpdateState report = b.controller->state();
    for (int round = 0; round < 20; ++round) {
        auto context = std::make_unique<QObject>();
        bindQtController(b.controller, context.get(), [&](const UpdateState& s) { b.onState(s); });
        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
        std::thread reporter([&] {
            while (!stop) {
                b.controller->dispatchState(report);
                // Set after the first dispatch, so the context is destroyed while reports are
                // already flowing.
                started = true;
            }
        });
        while (!started)
            std::this_thread::yield();
        context.reset();
        stop = true;
        reporter.join();
        // Delivers whatever was posted in this round before the next one begins.
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_TRUE(b.phases.empty());
}

TEST(BindQtController, WithoutAQuitCallbackTheApplicationQuits)
{
    Binding b;
    // Both the context and the quit callback are null, and the binding is expected to end the
    // application's event loop itself after the hand-over.
    bindQtController(b.controller, nullptr, [&](const UpdateState& s) { b.onState(s); });
    b.controller->checkForUpdates(true);
    b.controller->waitForIdle();
    b.controller->downloadAndInstall(nullptr);
    // Ends the loop with 2 if the quit never comes.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
    // Exit code 0 means the binding quit the loop; the timer above would yield 2 instead.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(b.phases.back(), UpdatePhase::InstallerLaunched);
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the tests run, because the binding and pumpUntil
    // use qApp and its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
