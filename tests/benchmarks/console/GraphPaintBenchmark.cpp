// Painting one day's activity graph into an image, beside filling the same
// image with one colour through a painter.
#include "console/core/ui/GraphOfActive.h"
#include "foundation/core/ActivityGraph.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 580;
constexpr int kHeight = 90;

// A school day: an hour after school, a long evening run with pauses.
std::string Day() {
    std::string day(foundation::kGraphSlots, '0');
    for (int slot = 168; slot < 180; ++slot)
        day[slot] = '1';
    for (int slot = 216; slot < 270; ++slot)
        day[slot] = (slot % 17 == 0) ? '0' : '1';
    return day;
}

void BM_PaintGraph(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const std::string day = Day();
    for (auto _ : state) {
        QPainter painter(&image);
        console::PaintGraphOfActive(painter, kHeight, day);
    }
}

void BM_FillImage(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(240, 240, 240));
    }
}

} // namespace

BENCHMARK(BM_PaintGraph)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_FillImage)->Unit(benchmark::kMicrosecond)->MinTime(2);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
