// Real glTF files: the models of Debian's assimp-testmodels through the
// tool, each spun as the stand-in host spins it or refused by name; and
// the glTF validator on every file the tool writes, which must find no
// error or warning there that it does not find in the input already.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/tool/gltf_fixtures.h"
#include "tests/tool/tool_support.h"

namespace
{

using nlohmann::json;
using tool_support::minihost;
using tool_support::scratch;

const std::filesystem::path models = std::filesystem::path(ASSIMP_MODELS_DIR) / "glTF2";

// the sanitizer tree's limit on a model's file (see the CMakeLists)
#ifdef LARGEST_REAL_MODEL
constexpr uintmax_t largest_model = LARGEST_REAL_MODEL;
#else
constexpr uintmax_t largest_model = UINTMAX_MAX;
#endif

// what a model of the package comes to
struct outcome
{
    std::string input = {}, output = {}; // output empty where nothing was written
    int code = -1;
    int faces = 0, spun = 0;
    std::string why = {}; // a refusal's message
};

// Every glTF and GLB of the package through the tool, in as few batches as
// their names allow (a batch takes one input of a name), each batch
// writing into a folder of its own in `dir`. `err` gets the batches'
// stderr.
std::vector<outcome> spin_the_real_models(const scratch &dir, std::string &err)
{
    std::vector<std::string> inputs;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(models))
        if (entry.is_regular_file() && (entry.path().extension() == ".gltf" || entry.path().extension() == ".glb") &&
            entry.file_size() <= largest_model)
            inputs.push_back(entry.path().string());
    std::sort(inputs.begin(), inputs.end());

    std::vector<std::vector<std::string>> batches;
    for (const std::string &input : inputs)
    {
        auto name_free = [&](const std::vector<std::string> &batch)
        {
            return std::none_of(
                batch.begin(), batch.end(),
                [&](const std::string &other)
                { return std::filesystem::path(other).filename() == std::filesystem::path(input).filename(); });
        };
        auto batch = std::find_if(batches.begin(), batches.end(), name_free);
        if (batch == batches.end())
            batches.push_back({input});
        else
            batch->push_back(input);
    }

    std::vector<outcome> outcomes;
    for (size_t i = 0; i < batches.size(); ++i)
    {
        std::vector<std::string> args = batches[i];
        args.insert(args.end(), {"--out-dir", dir.path("out" + std::to_string(i)), "--json"});
        tool_support::run run = minihost(args);
        err += run.err;
        for (const std::string &line : tool_support::lines_of(run.out))
        {
            json object = json::parse(line);
            if (object.contains("totals"))
                continue;
            outcome o{.input = object["input"]["file"], .code = object["exit_code"]};
            if (object["output"].is_string() && o.code == 0)
                o.output = object["output"];
            if (object.contains("spun"))
            {
                o.faces = object["input"]["faces"];
                o.spun = object["spun"]["count"];
            }
            if (object.contains("not_written") && object["not_written"].is_string())
                o.why = object["not_written"];
            outcomes.push_back(o);
        }
    }
    EXPECT_EQ(outcomes.size(), inputs.size()) << err;
    return outcomes;
}

// The files the tool refuses, each with what its message says: a primitive
// whose index data another reads too, indices past the vertices, a buffer
// file missing, Draco, and no triangles to spin at all.
std::map<std::string, std::string> refused()
{
    std::map<std::string, std::string> files = {
        {"ClearCoat-glTF/ClearCoatTest.gltf", "index data is read by another accessor or primitive"},
        {"textureTransform/TextureTransformTest.gltf", "index data is read by another accessor or primitive"},
        {"IndexOutOfRange/AllIndicesOutOfRange.gltf", "triangle 0 refers to vertex 65535, but it has 24"},
        {"IndexOutOfRange/IndexOutOfRange.gltf", "triangle 0 refers to vertex 255, but it has 24"},
        {"MissingBin/BoxTextured.gltf", "not a glTF 2.0 file the tool can read: File not found : BoxTextured0.bin"},
        {"SchemaFailures/sceneWrongType.gltf", "not a glTF 2.0 file the tool can read"},
        {"draco/2CylinderEngine.gltf", "primitive 0 (Draco) is compressed"},
        {"RecursiveNodes/RecursiveNodes.gltf", "no triangles: the model holds no mesh primitive"},
        {"TestNoRootNode/NoScene.gltf", "no triangles: the model holds no mesh primitive"},
        {"TestNoRootNode/SceneWithoutNodes.gltf", "no triangles: the model holds no mesh primitive"},
        {"wrongTypes/badArray.gltf", "no triangles: the model holds no mesh primitive"},
    };
    // the modes one by one, without and with indices: all but TRIANGLES
    for (int mode : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12})
        files[std::string("glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_") + (mode < 10 ? "0" : "") +
              std::to_string(mode) + ".gltf"] = "no triangles: the model holds 1 primitive of points, lines, strips "
                                                "or fans only";
    return files;
}

TEST(gltf_real, the_models_of_the_test_models_package_spin_as_the_host_does_or_are_refused_by_name)
{
    ASSERT_TRUE(std::filesystem::is_directory(models)) << models
                                                       << " is missing: the package assimp-testmodels is "
                                                          "in the test suite's package list";
    scratch dir;
    std::string err;
    std::map<std::string, std::string> refusals = refused();
    int spun = 0, written = 0;
    for (const outcome &o : spin_the_real_models(dir, err))
    {
        std::string name = std::filesystem::relative(o.input, models).string();
        if (refusals.contains(name))
        {
            EXPECT_EQ(o.code, 2) << name;
            EXPECT_NE(o.why.find(refusals[name]), std::string::npos) << name << ": " << o.why;
            // one line on stderr, naming the file
            int lines = 0;
            for (const std::string &line : tool_support::lines_of(err))
                lines += line.find(o.input + ": ") != std::string::npos;
            EXPECT_EQ(lines, 1) << name << "\n" << err;
            refusals.erase(name);
            continue;
        }
        // a file whose triangles pair nowhere, or with fewer than two, spins nothing
        ASSERT_TRUE(o.code == 0 || o.code == 7) << name << ": " << o.code << " " << o.why;
        if (o.output.empty())
            continue;
        ++written;
        spun += o.spun;
        // the engine's 76k triangles, many of them unpaired, would hold the
        // oracle's plain scan of pairs for seconds: the host's run alone
        // judges its output
        std::vector<std::string> problems = o.faces > 20000 ? tool_support::judge_output_by_host(o.input, o.output)
                                                            : tool_support::judge_output(o.input, o.output);
        for (const std::string &problem : problems)
            ADD_FAILURE() << name << ": " << problem;
    }
    EXPECT_TRUE(refusals.empty()) << refusals.begin()->first << " and others were not refused";
    EXPECT_GE(written, 20);
    if (largest_model == UINTMAX_MAX)
    {
        EXPECT_GT(spun, 30000); // the engine's parts, most of it
    }
}

// ---- the glTF validator

// Each file's errors and warnings as "CODE at POINTER", or "validator
// failed: WHY" where it could not run on it; one node process for all.
std::map<std::string, std::set<std::string>> validate(const std::vector<std::string> &files)
{
    std::vector<std::string> args = {GLTF_VALIDATOR_SCRIPT, "--node-modules", GLTF_VALIDATOR_MODULES};
    args.insert(args.end(), files.begin(), files.end());
    tool_support::run run = minihost(args, {.program = NODE_PATH});
    EXPECT_EQ(run.code, 0) << run.err;
    std::map<std::string, std::set<std::string>> found;
    for (const std::string &line : tool_support::lines_of(run.out))
    {
        json object = json::parse(line);
        std::set<std::string> &issues = found[object["file"]];
        if (object.contains("failed"))
            issues.insert("validator failed: " + object["failed"].get<std::string>());
        else
            for (const json &issue : object["issues"])
                if (issue["severity"].get<int>() <= 1) // errors and warnings
                    issues.insert(issue["code"].get<std::string>() + " at " + issue["pointer"].get<std::string>() +
                                  " (" + issue["message"].get<std::string>() + ")");
    }
    EXPECT_EQ(found.size(), files.size()) << run.out << run.err;
    return found;
}

// the issue without its message, which may quote values the spin changed
std::string code_and_pointer(const std::string &issue)
{
    return issue.substr(0, issue.find(" ("));
}

// The grid as GLB, as a .gltf with its buffer and a texture beside it
// (written to another folder, so the tool copies both) and with its buffer
// as a data URI, and without indices (welded, so that it pairs).
std::vector<std::pair<std::string, std::string>> spin_the_fixtures(const scratch &dir)
{
    using namespace gltf_fixtures;
    grid g;
    indexed_model m(g);
    std::filesystem::create_directories(dir.path("fixtures/external"));
    dir.write("fixtures/grid.glb", glb(m.model, m.bin));
    dir.write("fixtures/data-uri.gltf", m.with_data_uri().dump());
    loose_model loose(g);
    dir.write("fixtures/loose.glb", glb(loose.model, loose.bin));
    json external = m.model;
    external["buffers"][0]["uri"] = "grid%20data.bin";
    external["images"] = {{{"uri", "stone.png"}}};
    external["textures"] = {{{"source", 0}}};
    dir.write("fixtures/external/external.gltf", external.dump(2));
    dir.write("fixtures/external/grid data.bin", m.bin);
    std::filesystem::copy_file(models / "BoxTextured-glTF/CesiumLogoFlat.png", dir.path("fixtures/external/stone.png"));

    std::vector<std::pair<std::string, std::string>> written;
    for (const char *name : {"grid.glb", "external/external.gltf", "data-uri.gltf", "loose.glb"})
    {
        std::string input = dir.path(std::string("fixtures/") + name);
        std::string output = dir.path("spun/" + std::filesystem::path(name).filename().string());
        std::filesystem::create_directories(dir.path("spun"));
        tool_support::run r = minihost({input, "--weld", "--json", "-o", output});
        EXPECT_EQ(r.code, 0) << name << r.err;
        EXPECT_GT(json::parse(r.out)["spun"]["count"].get<int>(), 0) << name;
        written.emplace_back(input, output);
    }
    return written;
}

TEST(gltf_validator, finds_nothing_in_what_the_tool_writes_that_it_did_not_find_in_the_input)
{
    scratch dir;
    std::string err;
    std::vector<std::pair<std::string, std::string>> pairs = spin_the_fixtures(dir);
    for (const outcome &o : spin_the_real_models(dir, err))
        if (!o.output.empty())
            pairs.emplace_back(o.input, o.output);
    ASSERT_GE(pairs.size(), 24u);

    std::vector<std::string> files;
    for (const auto &[input, output] : pairs)
        files.insert(files.end(), {input, output});
    std::map<std::string, std::set<std::string>> found = validate(files);
    for (const auto &[input, output] : pairs)
    {
        std::set<std::string> before;
        for (const std::string &issue : found[input])
            before.insert(code_and_pointer(issue));
        for (const std::string &issue : found[output])
            EXPECT_TRUE(before.contains(code_and_pointer(issue))) << output << " (from " << input << "): " << issue;
    }
    // the fixtures are sound glTF before and after; a real model's own
    // faults are seen, in it and in what the tool wrote of it
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(found[pairs[i].first], std::set<std::string>{}) << pairs[i].first;
    std::string bad_normals = (models / "BoxBadNormals-glTF-Binary/BoxBadNormals.glb").string();
    auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == bad_normals; });
    ASSERT_NE(pair, pairs.end());
    for (const std::string &file : {pair->first, pair->second})
        EXPECT_TRUE(std::any_of(
            found[file].begin(), found[file].end(),
            [](const std::string &issue)
            { return issue.starts_with("ACCESSOR_VECTOR3_NON_UNIT at /meshes/0/primitives/0/attributes/NORMAL "); }))
            << file;
}

} // namespace
