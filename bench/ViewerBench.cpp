// The parameter viewer opening a generated 1,000-row chart: as a table, and as panels, one a
// parameter; then the table filtered as a name is typed. Run offscreen, each iteration from
// the call to the window drawn.
#include "maps/MapFile.h"
#include "params/Parameters.h"
#include "ui/ShowFile.h"

#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <string>

using namespace tessivar;

namespace {

// 1,000 rows of an instrument's chart in ten sections, some with notes that make them lists.
ParameterList thousandRows()
{
    std::string chart = "manufacturer,device,section,parameter_name,parameter_description,cc_msb,"
                        "cc_lsb,cc_min_value,cc_max_value,cc_default_value,nrpn_msb,nrpn_lsb,"
                        "nrpn_min_value,nrpn_max_value,nrpn_default_value,orientation,notes,"
                        "usage\r\n";
    for (int row = 0; row < 1000; ++row) {
        // The 18 fields of a row, in the header's order.
        std::string f[18];
        f[0] = "Acme";
        f[1] = "Big";
        f[2] = "Part " + std::to_string(row / 100 + 1);
        f[3] = "Cutoff Frequency Envelope Amount " + std::to_string(row);
        if (row % 3 == 0) { // an NRPN
            f[10] = std::to_string(row / 128);
            f[11] = std::to_string(row % 128);
            f[12] = "0";
            f[13] = "16383";
        } else {
            f[5] = std::to_string(row % 120);
            f[7] = "0";
            f[8] = "127";
            if (row % 3 == 1)
                f[16] = "0: Off; 1-63: Low; 64-127: High";
        }
        for (int i = 0; i < 18; ++i)
            chart += (i == 0 ? "" : ",") + f[i];
        chart += "\r\n";
    }
    ParameterSet set;
    LoadMapText(set, "big.csv", chart);
    ParameterList list;
    for (auto &[name, p] : const_cast<ParameterList &>(set.parameterList()))
        list.emplace_back(name, std::move(p));
    return list;
}

const ParameterList &rows()
{
    static const ParameterList list = thousandRows();
    return list;
}

void opened(benchmark::State &state, bool table)
{
    const ParameterList &list = rows();
    for (auto _ : state) {
        TShowINIFileFrm viewer;
        viewer.SetTableView(table);
        viewer.ShowParameters(list);
        viewer.show();
        QApplication::processEvents();
        viewer.grab(); // drawn
    }
    state.counters["rows"] = double(list.size());
}

void BM_ViewerOpensAsATable(benchmark::State &state)
{
    opened(state, true);
}
BENCHMARK(BM_ViewerOpensAsATable)->Unit(benchmark::kMillisecond);

void BM_ViewerOpensAsPanels(benchmark::State &state)
{
    opened(state, false);
}
BENCHMARK(BM_ViewerOpensAsPanels)->Unit(benchmark::kMillisecond)->Iterations(2);

// One letter more of "cutoff 99" in the filter, the table drawn again.
void BM_TableFiltersAsOneTypes(benchmark::State &state)
{
    TShowINIFileFrm viewer;
    viewer.SetTableView(true);
    viewer.ShowParameters(rows());
    viewer.show();
    QApplication::processEvents();
    const QString typed = QStringLiteral("cutoff 99");
    int at = 0;
    for (auto _ : state) {
        viewer.Filter(typed.left(at % typed.size() + 1));
        viewer.table()->viewport()->grab();
        ++at;
    }
}
BENCHMARK(BM_TableFiltersAsOneTypes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
