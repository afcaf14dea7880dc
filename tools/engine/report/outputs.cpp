#include "report/outputs.h"

#include "core/numbers.h"
#include "report/svg_axes.h"
#include "report/svg_charts.h"

namespace tf1::engine {

std::string sample_table_csv(const FitReport& r) {
    std::string out = "u,y,model,residual\n";
    for (std::size_t k = 0; k < r.data.u.size(); ++k)
        out += format_double(r.data.u[k]) + "," + format_double(r.data.y[k]) + "," + format_double(r.model_output[k]) +
               "," + format_double(r.outcome.residual[k]) + "\n";
    return out;
}

std::string plot_svg(const FitReport& r) {
    TimeSeries t;
    t.title = r.data.file;
    t.u = &r.data.u;
    t.y = &r.data.y;
    t.model = &r.model_output;
    t.residual = &r.outcome.residual;
    t.sample_time = r.sample_time;
    t.u_name = r.data.u_column;
    t.y_name = r.data.y_column;
    t.fit_percent = r.stats.fit_percent;
    SvgPicture picture = time_series_chart(t);
    // The file's name heads a standalone picture; the report page has its own heading.
    picture.height += 24;
    picture.body = "<text x=\"80\" y=\"18\" font-size=\"14\">" + xml_escaped(r.data.file) + "</text>\n<g transform=\"translate(0 24)\">\n" +
                   picture.body + "</g>\n";
    return svg_document(picture);
}

}  // namespace tf1::engine
