// A help request as a program's "Pomoc" makes it: the help client starts a
// new help process, which opens the shipped help and shows the topic, until
// the client's request returns (help_start_ms: the part until the process
// holds its name and has the callback). Beside it the start of qt_bus_window,
// a minimal Qt program that shows one window and takes a name on the same
// bus, until its name appears. Each run starts new processes; ending them is
// not timed. A private session bus and the offscreen platform.
#include "foundation/ui/ScrollbinderContract.h"
#include "foundation/ui/TScrollbinder.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/PrivateSessionBus.h"
#include "tests/common/TestSandbox.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::BuiltBinary;
using testing_support::SourcePath;

bool Registered(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

void WaitGone(const QString& name) {
    (void)QTest::qWaitFor([&] { return !Registered(name); }, 10000);
}

struct Setting {
    testing_support::PrivateSessionBus bus;
    testing_support::TestSandbox sandbox;
    std::string help = sandbox.Root() + "/vigilor.sbd";

    Setting() {
        platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                         SourcePath("data/settings/Secrets.ini"));
        std::filesystem::copy_file(VIGILOR_SHIPPED_HELP, help);
    }
};

Setting* setting = nullptr;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// qt_bus_window from its spawn to its name on the bus; then ended.
double MinimalWindowStart(int run) {
    const QString name = QStringLiteral("pl.quillmoor.Benchmark.Window%1").arg(run);
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(foundation::ui::kScrollbinderBusNameVariable), name);
    window.setProcessEnvironment(environment);
    QEventLoop wait;
    QDBusServiceWatcher watcher(name, QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &wait, &QEventLoop::quit);
    QObject::connect(&window, &QProcess::finished, &wait, &QEventLoop::quit);
    const auto started = Clock::now();
    window.start(QString::fromStdString(BuiltBinary("qt_bus_window")));
    if (!Registered(name))
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    const auto registered = Clock::now();
    const bool ok = Registered(name);
    window.kill();
    window.waitForFinished(5000);
    WaitGone(name);
    return ok ? Milliseconds(started, registered) : -1;
}

// Runs alternate, so both sides see the same load of the machine. The
// iteration's time is the help request; the counters are medians.
void BM_HelpRequestAgainstMinimalWindow(benchmark::State& state) {
    foundation::ui::TScrollbinder client;
    client.ServerProgram = QString::fromStdString(BuiltBinary("scrollbinder"));
    client.HelpFile = QString::fromStdString(setting->help);
    std::vector<double> requests, starts, minimal;
    int run = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        client.Connect();
        const auto connected = Clock::now();
        client.ShowTopicByStr(QStringLiteral("idh_PodajnikSystemowy"));
        const auto shown = Clock::now();
        state.SetIterationTime(Milliseconds(begin, shown) / 1000);
        requests.push_back(Milliseconds(begin, shown));
        starts.push_back(Milliseconds(begin, connected));
        const QString name = client.ServerBusName();
        kill(static_cast<pid_t>(client.ServerProcessId()), SIGKILL);
        client.Disconnect();
        WaitGone(name);
        minimal.push_back(MinimalWindowStart(++run));
        if (minimal.back() < 0)
            state.SkipWithError("qt_bus_window did not take its name");
    }
    state.counters["request_ms"] = Median(requests);
    state.counters["help_start_ms"] = Median(starts);
    state.counters["minimal_ms"] = Median(minimal);
    state.counters["ratio"] = Median(requests) / Median(minimal);
}

BENCHMARK(BM_HelpRequestAgainstMinimalWindow)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Setting here;
    setting = &here;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
