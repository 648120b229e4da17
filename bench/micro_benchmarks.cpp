// Google Benchmark measures of the program's hot paths, each beside a plain C-style floor that
// does the same work where one makes sense:
//   - listing, sorting and naming 1,000, 10,000 and 100,000 playlists, and the menu's lines for
//     them with their control characters shown;
//   - reading the address of a 200 MB playlist whose first line is the address, and of one whose
//     address follows 1,000,000 comment lines (with the bytes read per call);
//   - looking up every message id in a catalog;
//   - parsing a settings file.
// The catalog and template come from the build (KAVUNO_BENCH_CATALOG, KAVUNO_BENCH_POT) and the
// settings text from the example file (KAVUNO_BENCH_SETTINGS).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "i18n/catalog.h"
#include "i18n/messages.h"
#include "library/stream_library.h"
#include "settings/ini.h"
#include "settings/settings.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory for the whole run, removed at exit.
const fs::path& scratch()
{
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "kavuno-micro-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return fs::path(pattern);
    }();
    static const struct Remover {
        ~Remover()
        {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    } remover;
    return root;
}

std::string playlist_name(std::size_t i)
{
    char name[64];
    // Numbered stations and plain ones, as people name them.
    if (i % 3 == 0)
        std::snprintf(name, sizeof name, "%03zu-Radio %06zu.m3u", i % 1000, i);
    else
        std::snprintf(name, sizeof name, "Radio Station %06zu.m3u", i);
    return name;
}

// A directory of `count` playlists (plus a few files that are not), made once per size.
const std::string& playlist_directory(std::size_t count)
{
    static std::map<std::size_t, std::string> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    fs::path directory = scratch() / ("streams-" + std::to_string(count));
    fs::create_directory(directory);
    for (std::size_t i = 1; i <= count; ++i) {
        std::ofstream(directory / playlist_name(i)) << "#EXTM3U\nhttp://example.test/" << i << "\n";
        if (i % 100 == 0)
            std::ofstream(directory / ("notes-" + std::to_string(i) + ".txt")) << "x\n";
    }
    return made.emplace(count, directory.string()).first->second;
}

std::vector<std::string> shuffled_paths(std::size_t count)
{
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 1; i <= count; ++i)
        paths.push_back("streams/" + playlist_name(i));
    std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
    return paths;
}

// ----------------------------------------------------------------------------- listing

void BM_ListPlaylists(benchmark::State& state)
{
    const std::string& directory = playlist_directory(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto listed = kavuno::library::list_playlists(directory);
        benchmark::DoNotOptimize(listed);
    }
    state.SetComplexityN(state.range(0));
}

// The floor: readdir into one arena, qsort of pointers with strcmp.
int compare_c_strings(const void* left, const void* right)
{
    return std::strcmp(*static_cast<const char* const*>(left), *static_cast<const char* const*>(right));
}

void BM_FloorListPlaylists(benchmark::State& state)
{
    const std::string& directory = playlist_directory(static_cast<std::size_t>(state.range(0)));
    std::vector<char> arena;
    std::vector<std::size_t> offsets;
    std::vector<const char*> names;
    for (auto _ : state) {
        arena.clear();
        offsets.clear();
        DIR* stream = ::opendir(directory.c_str());
        while (const dirent* entry = ::readdir(stream)) {
            std::size_t length = std::strlen(entry->d_name);
            if (length < 5 || std::strrchr(entry->d_name, '.') != entry->d_name + length - 4 ||
                (entry->d_name[length - 3] | 0x20) != 'm' || entry->d_name[length - 2] != '3' ||
                (entry->d_name[length - 1] | 0x20) != 'u')
                continue;
            offsets.push_back(arena.size());
            arena.insert(arena.end(), entry->d_name, entry->d_name + length + 1);
        }
        ::closedir(stream);
        names.resize(offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i)
            names[i] = arena.data() + offsets[i];
        std::qsort(names.data(), names.size(), sizeof names[0], compare_c_strings);
        benchmark::DoNotOptimize(names.data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_SortPlaylists(benchmark::State& state)
{
    const auto input = shuffled_paths(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto paths = input;
        state.ResumeTiming();
        std::ranges::sort(paths, kavuno::library::sorts_before);
        benchmark::DoNotOptimize(paths.data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_DisplayNames(benchmark::State& state)
{
    const auto paths = shuffled_paths(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& path : paths)
            total += kavuno::library::display_name(path).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetComplexityN(state.range(0));
}

// The menu's lines for `count` playlists as the menu draws them: number, display name, line
// break. With `shown`, the name's control characters are shown visibly (there are none: the
// common case); without, the name is appended as it is, the floor.
void menu_lines(benchmark::State& state, bool shown)
{
    const auto paths = shuffled_paths(static_cast<std::size_t>(state.range(0)));
    std::string menu;
    for (auto _ : state) {
        menu.clear();
        char number[24];
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto end = std::to_chars(number, number + sizeof number, i + 1).ptr;
            menu.append(number, end).append(". ");
            std::string_view name = kavuno::library::display_name_view(paths[i]);
            if (shown)
                kavuno::text::append_visible(menu, name, kavuno::text::Controls::utf8);
            else
                menu.append(name);
            menu.push_back('\n');
        }
        benchmark::DoNotOptimize(menu.data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_MenuLines(benchmark::State& state)
{
    menu_lines(state, true);
}

void BM_FloorMenuLines(benchmark::State& state)
{
    menu_lines(state, false);
}

// ----------------------------------------------------------------------------- addresses

// Bytes this process has read through read() and friends so far.
long long bytes_read_so_far()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

const std::string& large_first_line_playlist()
{
    static const std::string path = [] {
        fs::path file = scratch() / "large-first-line.m3u";
        {
            std::ofstream out(file);
            out << "http://example.test/large\n#EXTINF:-1,Filler\n";
        }
        // The rest of the 200 MB is a hole: the reader must never get there.
        fs::resize_file(file, 200u << 20);
        return file.string();
    }();
    return path;
}

const std::string& comments_first_playlist()
{
    static const std::string path = [] {
        fs::path file = scratch() / "comments-first.m3u";
        std::string text;
        text.reserve(24u << 20);
        for (int i = 0; i < 1'000'000; ++i)
            text += "#EXTINF:-1,Station name\n";
        text += "http://example.test/after-comments\n";
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }();
    return path;
}

void read_address_benchmark(benchmark::State& state, const std::string& path)
{
    long long before = bytes_read_so_far();
    std::int64_t calls = 0;
    for (auto _ : state) {
        auto address = kavuno::library::read_stream_address(path, "UTF-8");
        if (!address)
            state.SkipWithError("no address");
        benchmark::DoNotOptimize(address);
        ++calls;
    }
    long long after = bytes_read_so_far();
    if (calls > 0 && before >= 0)
        state.counters["bytes_read_per_call"] = static_cast<double>(after - before) / static_cast<double>(calls);
}

void BM_AddressFirstLineOf200MB(benchmark::State& state)
{
    read_address_benchmark(state, large_first_line_playlist());
}

void BM_AddressAfterMillionComments(benchmark::State& state)
{
    read_address_benchmark(state, comments_first_playlist());
}

// The floor: read() in 64 KiB blocks, memchr for line ends, the first line that is not blank
// nor a comment.
void BM_FloorAddressAfterMillionComments(benchmark::State& state)
{
    const std::string& path = comments_first_playlist();
    static char block[64 * 1024];
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string address;
        std::string partial;
        bool found = false;
        ssize_t got = 0;
        while (!found && (got = ::read(fd, block, sizeof block)) > 0) {
            const char* start = block;
            const char* end = block + got;
            while (!found) {
                const char* newline =
                    static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
                if (newline == nullptr) {
                    partial.assign(start, end);
                    break;
                }
                std::string_view line(start, static_cast<std::size_t>(newline - start));
                if (!partial.empty()) {
                    partial.append(line);
                    line = partial;
                }
                if (!line.empty() && line.front() != '#' && line.front() != '-') {
                    address.assign(line);
                    found = true;
                }
                partial.clear();
                start = newline + 1;
            }
        }
        ::close(fd);
        if (!found)
            state.SkipWithError("no address");
        benchmark::DoNotOptimize(address);
    }
}

// ----------------------------------------------------------------------------- catalog, settings

std::string file_text(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The message ids of the template: each msgid "..." line, the header's empty id left out.
std::vector<std::string> message_ids()
{
    std::istringstream pot(file_text(KAVUNO_BENCH_POT));
    std::vector<std::string> ids;
    std::string line;
    while (std::getline(pot, line)) {
        if (!line.starts_with("msgid \"") || line.size() < 9)
            continue;
        std::string id;
        for (std::size_t i = 7; i + 1 < line.size(); ++i) {
            if (line[i] == '\\' && i + 2 < line.size()) {
                ++i;
                id += line[i] == 'n' ? '\n' : line[i];
            } else {
                id += line[i];
            }
        }
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}

void BM_CatalogLookupEveryId(benchmark::State& state)
{
    auto catalog = kavuno::i18n::Catalog::load(KAVUNO_BENCH_CATALOG);
    const auto ids = message_ids();
    if (!catalog || ids.empty()) {
        state.SkipWithError("catalog or message ids missing");
        return;
    }
    std::vector<kavuno::i18n::Catalog> catalogs;
    catalogs.push_back(std::move(*catalog));
    const kavuno::i18n::Translator translator(std::move(catalogs));
    for (auto _ : state)
        for (const auto& id : ids)
            benchmark::DoNotOptimize(translator.translate(id));
    state.counters["ids"] = static_cast<double>(ids.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}

void BM_ParseSettingsFile(benchmark::State& state)
{
    const std::string text = file_text(KAVUNO_BENCH_SETTINGS);
    const fs::path program_directory = scratch();
    for (auto _ : state) {
        auto loaded = kavuno::settings::read_settings(text, program_directory, "UTF-8");
        if (loaded.error)
            state.SkipWithError(loaded.error->c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_ListPlaylists)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FloorListPlaylists)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SortPlaylists)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DisplayNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_MenuLines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FloorMenuLines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_AddressFirstLineOf200MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddressAfterMillionComments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAddressAfterMillionComments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogLookupEveryId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseSettingsFile)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
