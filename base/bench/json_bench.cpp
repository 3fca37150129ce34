// Parsing and writing JSON through the JSON Variant, side by side with RapidJSON's DOM, for the two
// sizes the program meets: the participants cache (about 1 MB, 5,000 objects) and a pre-fill object
// (about 5 KB). Rates count the UTF-8 size of the text, for both.
#include "base/mvuVariantJSON.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>

namespace {

using namespace mv;

const char *const LastNames[] = {"Müller",  "Gruber", "Wagner",  "Pichler", "Steiner", "Moser",
                                 "Mayer",   "Hofer",  "Leitner", "Berger",  "Fuchs",   "Eder",
                                 "Fischer", "Schmid", "Winkler", "Weber"};
const char *const FirstNames[] = {"Anna",  "Lukas", "Sophie", "Maximilian", "Lena",  "Tobias",
                                  "Marie", "Jakob", "Hannah", "Elias",      "Sarah", "Paul",
                                  "Julia", "Felix", "Laura",  "Jörg"};
const char *const Places[] = {"Wien",    "Graz", "Linz",         "Salzburg", "Innsbruck",       "Klagenfurt",
                              "Villach", "Wels", "Sankt Pölten", "Dornbirn", "Wiener Neustadt", "Steyr"};

// The participants cache: an array of objects with "ln", "fn", "al", "st", "zp", "ci".
QByteArray participantsText()
{
    std::string text = "[";
    for (int i = 0; i < 5000; ++i) {
        char entry[512];
        std::snprintf(entry, sizeof entry,
                      "%s{\"ln\":\"Dr. med. %s-%s\",\"fn\":\"%s Maria\",\"al\":\"ME%08d\","
                      "\"st\":\"%s Stra\xC3\x9F"
                      "e %d/%d/Top %d, Ordinationszentrum am Hauptplatz\",\"zp\":\"%d\","
                      "\"ci\":\"%s, \\\"Zentrum\\\" Bezirk %d, \\u00D6sterreich\"}",
                      i ? "," : "", LastNames[i % 16], LastNames[(i / 16) % 16], FirstNames[i % 16],
                      10000000 + i, LastNames[(i / 7) % 16], i % 300 + 1, i % 9 + 1, i % 40 + 1,
                      1010 + (i * 7) % 8900, Places[i % 12], i % 23 + 1);
        text += entry;
    }
    text += "]";
    return QByteArray::fromStdString(text);
}

// A pre-fill object: patient, referrer, referral and the answers to a questionnaire.
QByteArray prefillText()
{
    std::string text =
        "{\"patient\":{\"lastname\":\"Musterfrau\",\"firstname\":\"Eva "
        "Maria\",\"title\":\"Mag.\",\"title2\":\"MSc\","
        "\"street\":\"Hauptstra\xC3\x9F"
        "e 12/3/4\",\"zip\":\"1010 Wien\",\"svnr\":\"1237010180\",\"gender\":\"w\","
        "\"insurance\":\"\xC3\x96GK Wien\",\"birthday\":\"1980-01-01\"},"
        "\"referrer\":{\"name\":\"Dr. Hans Beispiel\",\"street\":\"Ringstra\xC3\x9F"
        "e 1\",\"zip\":\"1020 Wien\","
        "\"salutation\":\"Herr Dr.\",\"mailbox\":\"ME10020030\"},"
        "\"referral\":{\"diagnosis\":\"Lumbalgie mit Ausstrahlung ins linke Bein, Z.n. Bandscheibenvorfall "
        "L4/L5\","
        "\"start\":\"2024-01-08\",\"end\":\"2024-03-15\",\"units\":10,\"duration\":30,\"urgent\":false},"
        "\"presets\":{";
    for (int i = 0; i < 174; ++i) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "%s\"question_%03d\":\"answer_%d\"", i ? "," : "", i, i % 5);
        text += entry;
    }
    text += "}}";
    return QByteArray::fromStdString(text);
}

const QByteArray &participants()
{
    static const QByteArray text = participantsText();
    return text;
}

const QByteArray &prefill()
{
    static const QByteArray text = prefillText();
    return text;
}

void setRate(benchmark::State &state, qsizetype bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB/s"] =
        benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- Parsing ------------------------------------------------------------------------------------------

void ParseVariant(benchmark::State &state, const QByteArray &(*source)())
{
    const QByteArray &utf8 = source();
    const QString text = QString::fromUtf8(utf8);
    for (auto _ : state) {
        Variant v;
        benchmark::DoNotOptimize(JSONTextToVariant(text, v));
    }
    setRate(state, utf8.size());
}

// The same from UTF-8 bytes, as a file is read: the conversion to UTF-16 counts too.
void ParseVariantFromUtf8(benchmark::State &state, const QByteArray &(*source)())
{
    const QByteArray &utf8 = source();
    for (auto _ : state) {
        Variant v;
        benchmark::DoNotOptimize(JSONTextToVariant(QString::fromUtf8(utf8), v));
    }
    setRate(state, utf8.size());
}

void ParseRapidJSON(benchmark::State &state, const QByteArray &(*source)())
{
    const QByteArray &utf8 = source();
    const std::string text = utf8.toStdString();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    setRate(state, utf8.size());
}

// ---- Writing ------------------------------------------------------------------------------------------

void WriteVariant(benchmark::State &state, const QByteArray &(*source)())
{
    const QByteArray &utf8 = source();
    Variant v;
    JSONTextToVariant(QString::fromUtf8(utf8), v);
    const auto data = JSONVariantDataOf(v);
    for (auto _ : state) {
        QString text = data->ToJSON();
        benchmark::DoNotOptimize(text.data());
    }
    setRate(state, utf8.size());
}

void WriteRapidJSON(benchmark::State &state, const QByteArray &(*source)())
{
    const QByteArray &utf8 = source();
    const std::string text = utf8.toStdString();
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    setRate(state, utf8.size());
}

BENCHMARK_CAPTURE(ParseVariant, participants_1MB, &participants);
BENCHMARK_CAPTURE(ParseVariantFromUtf8, participants_1MB, &participants);
BENCHMARK_CAPTURE(ParseRapidJSON, participants_1MB, &participants);
BENCHMARK_CAPTURE(WriteVariant, participants_1MB, &participants);
BENCHMARK_CAPTURE(WriteRapidJSON, participants_1MB, &participants);
BENCHMARK_CAPTURE(ParseVariant, prefill_5KB, &prefill);
BENCHMARK_CAPTURE(ParseVariantFromUtf8, prefill_5KB, &prefill);
BENCHMARK_CAPTURE(ParseRapidJSON, prefill_5KB, &prefill);
BENCHMARK_CAPTURE(WriteVariant, prefill_5KB, &prefill);
BENCHMARK_CAPTURE(WriteRapidJSON, prefill_5KB, &prefill);

} // namespace

int main(int argc, char **argv)
{
    // Only the JSON module is needed here; the rest of the start-up wants an application object.
    mv::startVariantJSON();
    std::printf("participants: %lld bytes, pre-fill: %lld bytes\n",
                static_cast<long long>(participants().size()), static_cast<long long>(prefill().size()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    mv::finishVariantJSON();
    return 0;
}
