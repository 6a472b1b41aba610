#include <benchmark/benchmark.h>

#include <functional>

#include "../tests/engine/list_builder.h"
#include "engine/interpreter.h"
#include "engine/run_control.h"

namespace {

using kv3::test::ListBuilder;

// A host that sends nowhere and whose clock never moves: only the interpreter is measured.
class QuietHost : public kv3::Host {
public:
    void sendToSection(const std::string&, kv3::Section) override {}
    void processEvents() override {
        if (onEvents) onEvents();
    }
    std::int64_t tickMs() override { return 0; }
    void showMessage(const std::string&) override {}
    void lineFailed() override {}
    std::function<void()> onEvents;
};

// Arithmetic, conditions, jumps, calls and returns, XValue and a wait check
// that finds nothing: every kind of pseudo-command line that does not send.
kv3::Document PseudoLoop() {
    ListBuilder b;
    b.set('A', "", "+1").label("TOP");
    b.set('B', "3", "*2.5");
    b.set('C', "", "/4");
    b.xvalue("![00d A]");
    b.call("SUB");
    b.wait(false, {{"OK,ERR"}, {"q", true}});
    b.delay("0");
    b.jumpIf("SKIP", "A<0");
    b.line(kv3::test::kLetterA).disabled();
    b.jumpIf("TOP", "A>=0").label("SKIP");
    b.set('D', "", "-1").label("SUB");
    b.ret();
    return b.doc;
}

void BM_ExecutePseudoLines(benchmark::State& state) {
    kv3::Session session;
    session.doc = PseudoLoop();
    session.BusyFlag = true;
    QuietHost host;
    int line = 0;
    for (auto _ : state) {
        line = kv3::ExecuteLine(session.doc, session, session, host, line);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecutePseudoLines);

// The same list through the run loop, with an observer that shows nothing.
void BM_RunLoopPseudoLines(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    kv3::Session session;
    session.doc = PseudoLoop();
    QuietHost host;
    kv3::RunObserver view;
    kv3::RunController controller(session, host, view);
    std::int64_t executed = 0;
    host.onEvents = [&] {
        if (++executed % lines == 0) controller.stop();
    };
    for (auto _ : state) controller.run();
    state.SetItemsProcessed(executed);
}
BENCHMARK(BM_RunLoopPseudoLines)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
