#include "report/report_data_file.h"

#include "text/escape.h"
#include "text/text_format.h"

namespace tf1::engine {

std::string data_file_text(const DataSet& d) {
    std::string out;
    if (d.sample_time_source == SampleTimeSource::time_column && d.time.step)
        out += "  time       Ts = " + g(*d.time.step) + " s, the step of the time column " + d.time.name + "\n";
    for (const std::string& note : d.notes) out += "  note       " + note + "\n";
    return out;
}

void put_data_file_json(nlohmann::json& j, const DataSet& d) {
    const SampleTimeSource source = d.sample_time_source;
    j["ts_source"] = source == SampleTimeSource::none     ? nlohmann::json(nullptr)
                     : source == SampleTimeSource::option ? nlohmann::json("option")
                                                          : nlohmann::json("time_column");
    if (d.time.name.empty()) {
        j["time_column"] = nullptr;
    } else {
        const TimeColumn& t = d.time;
        j["time_column"] = {{"column", t.column},
                            {"name", t.header.empty() ? nlohmann::json(nullptr) : nlohmann::json(utf8_or_escaped(t.header))},
                            {"step", t.step ? nlohmann::json(*t.step) : nlohmann::json(nullptr)},
                            {"uneven", t.uneven.empty() ? nlohmann::json(nullptr) : nlohmann::json(utf8_or_escaped(t.uneven))}};
    }
    nlohmann::json notes = nlohmann::json::array();
    for (const std::string& note : d.notes) notes.push_back(utf8_or_escaped(note));
    j["notes"] = notes;
}

}  // namespace tf1::engine
