// Parsing and writing JSON through the JSON Variant, side by side with RapidJSON's DOM, for the two
// sizes the program meets: the participants cache (about 1 MB, 5,000 objects) and a pre-fill object
// (about 5 KB). Both sides read from UTF-8 bytes and write to UTF-8 bytes, as files are read and
// written: ours includes the decoding and encoding. The "InTurns" lines run both sides turn about and
// give the ratio; the others run one side alone, for profiling it. Rates count the UTF-8 size of the text.
#include "base/mvuVariantJSON.h"
#include "platform/testing/BenchStats.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdexcept>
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

// ---- The two sides, from and to UTF-8 bytes ---------------------------------------------------------------

// Ours as a file is read: the bytes decoded, then parsed.
void parseOurs(const QByteArray &utf8)
{
    Variant v;
    benchmark::DoNotOptimize(JSONTextToVariant(QString::fromUtf8(utf8), v));
}

void parseRapidJSON(const QByteArray &utf8)
{
    rapidjson::Document document;
    document.Parse(utf8.constData(), size_t(utf8.size()));
    benchmark::DoNotOptimize(document.HasParseError());
}

// Ours as a file is written: the text made, then encoded.
void writeOurs(const TJSONVariantData &data)
{
    const QByteArray utf8 = data.ToJSONUtf8();
    benchmark::DoNotOptimize(utf8.constData());
}

void writeRapidJSON(const rapidjson::Document &document)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
}

// Both sides' values of a text, parsed once for the writers.
struct Parsed {
    Variant ours;
    rapidjson::Document theirs;

    explicit Parsed(const QByteArray &utf8)
    {
        if (!JSONTextToVariant(QString::fromUtf8(utf8), ours))
            throw std::runtime_error("our parser cannot read the benchmark's text");
        theirs.Parse(utf8.constData(), size_t(utf8.size()));
        if (theirs.HasParseError())
            throw std::runtime_error("RapidJSON cannot read the benchmark's text");
    }
};

// Each side alone, one after the other: for profiling one side.

void ParseVariant(benchmark::State &state, const QByteArray &(*source)())
{
    for (auto _ : state)
        parseOurs(source());
    setRate(state, source().size());
}

void ParseRapidJSON(benchmark::State &state, const QByteArray &(*source)())
{
    for (auto _ : state)
        parseRapidJSON(source());
    setRate(state, source().size());
}

void WriteVariant(benchmark::State &state, const QByteArray &(*source)())
{
    const Parsed parsed(source());
    const auto data = JSONVariantDataOf(parsed.ours);
    for (auto _ : state)
        writeOurs(*data);
    setRate(state, source().size());
}

void WriteRapidJSON(benchmark::State &state, const QByteArray &(*source)())
{
    const Parsed parsed(source());
    for (auto _ : state)
        writeRapidJSON(parsed.theirs);
    setRate(state, source().size());
}

// ---- In turns -----------------------------------------------------------------------------------------

// Each iteration is one turn: a batch of ours, then a batch of RapidJSON's (or the other way round), so
// that both meet the same load of a shared machine. The iteration's time is ours. Counters: the medians
// of both sides' milliseconds per repetition, and "speed_vs_rapidjson", the median over the turns of
// RapidJSON's time over ours (1 is as fast as RapidJSON, 0.5 half as fast).
void reportTurns(benchmark::State &state, const mv::testing::Turns &turns, int batch, qsizetype bytes)
{
    state.counters["ours_ms"] = mv::testing::median(turns.first) * 1000 / batch;
    state.counters["rapidjson_ms"] = mv::testing::median(turns.second) * 1000 / batch;
    state.counters["speed_vs_rapidjson"] = 1 / turns.ratio();
    state.counters["ours_MB/s"] = double(bytes) * batch / 1e6 / mv::testing::median(turns.first);
    state.counters["rapidjson_MB/s"] = double(bytes) * batch / 1e6 / mv::testing::median(turns.second);
}

// Repetitions per turn: about a millisecond of work, so that the clock's resolution does not count.
int batchFor(const QByteArray &utf8)
{
    return int(std::max<qsizetype>(1, 200000 / std::max<qsizetype>(1, utf8.size())));
}

void ParseInTurns(benchmark::State &state, const QByteArray &(*source)())
{
    const QByteArray &utf8 = source();
    const int batch = batchFor(utf8);
    mv::testing::Turns turns;
    for (auto _ : state) {
        mv::testing::takeTurn(
            turns,
            [&] {
                for (int i = 0; i < batch; ++i)
                    parseOurs(utf8);
            },
            [&] {
                for (int i = 0; i < batch; ++i)
                    parseRapidJSON(utf8);
            });
        state.SetIterationTime(turns.first.back());
    }
    reportTurns(state, turns, batch, utf8.size());
}

void WriteInTurns(benchmark::State &state, const QByteArray &(*source)())
{
    const QByteArray &utf8 = source();
    const int batch = batchFor(utf8);
    const Parsed parsed(utf8);
    const auto data = JSONVariantDataOf(parsed.ours);
    mv::testing::Turns turns;
    for (auto _ : state) {
        mv::testing::takeTurn(
            turns,
            [&] {
                for (int i = 0; i < batch; ++i)
                    writeOurs(*data);
            },
            [&] {
                for (int i = 0; i < batch; ++i)
                    writeRapidJSON(parsed.theirs);
            });
        state.SetIterationTime(turns.first.back());
    }
    reportTurns(state, turns, batch, utf8.size());
}

void inTurnsSettings(benchmark::internal::Benchmark *b)
{
    b->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(ParseInTurns, participants_1MB, &participants)->Apply(inTurnsSettings);
BENCHMARK_CAPTURE(WriteInTurns, participants_1MB, &participants)->Apply(inTurnsSettings);
BENCHMARK_CAPTURE(ParseInTurns, prefill_5KB, &prefill)->Apply(inTurnsSettings);
BENCHMARK_CAPTURE(WriteInTurns, prefill_5KB, &prefill)->Apply(inTurnsSettings);
BENCHMARK_CAPTURE(ParseVariant, participants_1MB, &participants);
BENCHMARK_CAPTURE(ParseRapidJSON, participants_1MB, &participants);
BENCHMARK_CAPTURE(WriteVariant, participants_1MB, &participants);
BENCHMARK_CAPTURE(WriteRapidJSON, participants_1MB, &participants);
BENCHMARK_CAPTURE(ParseVariant, prefill_5KB, &prefill);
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
