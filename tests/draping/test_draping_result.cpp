// The draping result text: its grammar, the parse and the loader.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "quobin/src/draping/result_parser.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/draping/drape.hpp"
#include "tamrel/io/draping_input.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/io/load_draping_results.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace {

namespace qd = quobin::draping;
namespace csm = tamrel::csm;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;

// Holds one variable for each output of parse_draping_result and runs the parse in its
// constructor. Some members start with marker values ("keep", 9.0, -1.0), so a test can tell an
// output that the parse left alone from one that it set.
struct Parsed {
  std::string name = "keep", id = "keep", material_name, material_id;
  std::vector<double> coefficient, seed_point{9.0}, direction, normal, fiber;
  double mesh_size = -1.0;
  std::vector<qd::DrapingNode> nodes;
  std::vector<qd::DrapingElement> elements;
  std::vector<qd::DrapingCorrection> corrections;
  std::vector<qd::FlatWrapNode> flatwrap_nodes;
  std::vector<qd::DrapingElement> flatwrap_elements;
  bool complete = true;

  /// An empty text makes the parse read the file: an empty one then.
  explicit Parsed(const std::string& text) {
    // Stays empty when a text is given, which is why the message expected below has two blanks in
    // a row where the path would stand.
    boost::filesystem::path path;
    if (text.empty()) {
      path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
      // The temporary stream creates the file and closes it within this statement, before the
      // parse opens it.
      std::ofstream{path.string()};
    }
    // An incomplete parse is recorded, not passed on, so tests can check it through `complete`. A
    // different message fails the expectation, and an exception of an unrelated type leaves the
    // constructor.
    try {
      qd::parse_draping_result(path, name, id, material_name, material_id, coefficient,
                               seed_point, direction, normal, fiber, mesh_size, nodes, elements, corrections,
                               flatwrap_nodes, flatwrap_elements, text);
    } catch (const orvo::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "Parsing of draping result file  failed.");
      complete = false;
    }
    // Placed after the catch, so the file is removed whether the parse is complete or not.
    if (!path.empty()) boost::filesystem::remove(path);
  }
  // Ids in the order of the parse, with duplicates kept.
  std::vector<std::uint32_t> node_ids() const {
    std::vector<std::uint32_t> ids;
    for (const auto& n : nodes) ids.push_back(n.id());
    return ids;
  }
};

TEST(DrapingResultGrammar, BlocksAndDataLines) {
  struct Row {
    std::string text;
    std::vector<std::uint32_t> node_ids;
  };
  // A block starts at its case-sensitive keyword, and data lines must follow at once: the first
  // line that does not fit, even a blank one or a note, ends the block. LF, CR and CR LF all end a
  // line, and a data line without a line end is not taken. Ids are unsigned 32-bit numbers without
  // a sign, so 4294967295 is read and 4294967296 ends the block. Further words after the needed
  // values are ignored, and a repeated keyword appends to the nodes already read.
  const std::vector<Row> rows = {
      {"", {}},
      {"NodeBlock\n1, 0, 0, 0\n2, 1, 0, 0\n", {1, 2}},
      {"NodeBlock with words\n1,0,0,0\n", {1}},
      {"  NodeBlock\n  1 ,0 , 0,\t0\n", {1}},
      {"NodeBlock\n\n1, 0, 0, 0\n", {}},
      {"NodeBlock\n# note\n1, 0, 0, 0\n", {}},
      {"NodeBlock\n1, 0, 0, 0\n\n2, 0, 0, 0\n", {1}},
      {"NodeBlock\n1, 0, 0, 0\n2, 0, 0, 0", {1}},
      {"NodeBlock\r1, 0, 0, 0\r\n2, 0, 0, 0\r", {1, 2}},
      {"NodeBlock\n1, 0, 0, 0 # note\n", {1}},
      {"NodeBlock\n1, 0, 0, 0, 7, 8\n", {1}},
      {"NodeBlock\n1, 0, 0\n", {}},
      {"NodeBlock\n-1, 0, 0, 0\n", {}},
      {"NodeBlock\n+1, 0, 0, 0\n", {}},
      {"NodeBlock\n4294967296, 0, 0, 0\n", {}},
      {"NodeBlock\n4294967295, 0, 0, 0\n007, 0, 0, 0\n", {4294967295u, 7}},
      {"NodeBlock\n1, -2.5, +.5, 3.\n2, 1e-3, 2.5E+4, 1\n", {1, 2}},
      {"NodeBlock\n1, 1e, 0, 0\n", {}},
      {"NodeBlock\n1, nan, 0, 0\n", {}},
      {"nodeblock\n1, 0, 0, 0\n", {}},
      {"NodeBlock\n1, 0, 0, 0\nNodeBlock\n2, 0, 0, 0\n", {1, 2}},
      {"NodeBlock\n3, 0, 0, 0\n3, 1, 0, 0\n", {3, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Parsed p(row.text);
    // A line that ends a block early is skipped content, not an error, so even the rows without
    // nodes count as complete.
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.node_ids(), row.node_ids);
  }
  // Checks the values behind the unusual spellings: "+.5" needs no leading digit and "3." no digit
  // after the point.
  const Parsed reals("NodeBlock\n1, -2.5, +.5, 3.\n2, 1e-3, 2.5E+4, 1\n");
  EXPECT_EQ(reals.nodes[0].y(), 0.5);
  EXPECT_EQ(reals.nodes[0].z(), 3.0);
  EXPECT_EQ(reals.nodes[1].x(), 1e-3);
  EXPECT_EQ(reals.nodes[1].y(), 2.5e4);
}

TEST(DrapingResultGrammar, ElementAndResultLines) {
  // The second field is a node count, but the parse does not hold the line to it: element 13
  // announces 4 nodes and keeps the 2 before the word. Element 15 is well formed yet lost, since
  // the block has already ended.
  const Parsed e("ElementBlock\n12, 4, 1, 2, 3, 4\n13, 4, 1, 2, word\n14, 4\n15, 2, 5, 6\n");
  ASSERT_EQ(e.elements.size(), 2u);  // the line "14, 4" ends the block
  EXPECT_EQ(e.elements[0].id(), 12u);
  EXPECT_EQ(e.elements[0].node_ids(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(e.elements[1].node_ids(), (std::vector<std::uint32_t>{1, 2}));

  const Parsed r("ResultBlock\n1, 1, 2, 3, 4, 5, 6, 7, 8\n2, 1, 2, 3, 4, 5, 6\n3, 1, 2, 3, 4, 5, 6, 7\n");
  ASSERT_EQ(r.corrections.size(), 1u);
  // Values are counted from 1, so value(7) is the last one.
  EXPECT_EQ(r.corrections[0].value(7), 7.0);

  // A keyword line may follow the data directly, without a blank line. The last check makes sure
  // that FlatWrapElementBlock is not also taken as an ElementBlock.
  const Parsed f("FlatWrapNodeBlock\n1, 0.5, 1.5\nFlatWrapElementBlock\n1, 2, 1, 2\n");
  ASSERT_EQ(f.flatwrap_nodes.size(), 1u);
  EXPECT_EQ(f.flatwrap_nodes[0].y(), 1.5);
  ASSERT_EQ(f.flatwrap_elements.size(), 1u);
  EXPECT_TRUE(f.elements.empty());
}

TEST(DrapingResultGrammar, HeaderValues) {
  // Without header lines the outputs keep what the caller had in them.
  const Parsed empty("");
  EXPECT_EQ(empty.name, "keep");
  EXPECT_EQ(empty.seed_point, std::vector<double>{9.0});
  EXPECT_EQ(empty.mesh_size, -1.0);

  // A repeated key replaces the earlier value and does not append: "SeedPoint, 4" leaves {4.0}
  // from {1, 2, 3}, and the bare SeedPoint after it changes nothing. The number of values is not
  // checked here, and two keys may share a line.
  const Parsed p("SeedPoint, 1, 2, 3\nSeedPoint, 4\nSeedPoint\nName, \"a b\" Id, \"i\"\nMeshSize, 2.5 # note\n"
                 "DrapingCoefficient, 1., 0, 0\nDrapingNormal, 0, 0, 1\n");
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.seed_point, std::vector<double>{4.0});
  EXPECT_EQ(p.name, "a b");
  EXPECT_EQ(p.id, "i");
  EXPECT_EQ(p.mesh_size, 2.5);
  EXPECT_EQ(p.coefficient, (std::vector<double>{1.0, 0.0, 0.0}));
  EXPECT_EQ(p.normal, (std::vector<double>{0.0, 0.0, 1.0}));

  const Parsed open("Name, \"no end\nId, \"x\"\n");
  EXPECT_TRUE(open.complete);
  // A missing closing quote still sets the name, up to the end of its line.
  EXPECT_EQ(open.name, "no end");
  EXPECT_EQ(open.id, "x");  // only the open line is skipped content
}

TEST(DrapingResultGrammar, TrailingBlanksMakeTheParseIncomplete) {
  // Blanks after the last line end, with no line end of their own, leave the parse incomplete. The
  // row `nodes + " "` in RefusalsLeaveTheDrapingAlone relies on this.
  EXPECT_FALSE(Parsed("NodeBlock\n1, 0, 0, 0\n  ").complete);
  EXPECT_TRUE(Parsed("NodeBlock\n1, 0, 0, 0\n").complete);
  // A text of blanks alone is complete, so the loader refuses it for its lack of elements and not
  // as a failed parse.
  EXPECT_TRUE(Parsed("   ").complete);
  EXPECT_FALSE(Parsed("x \t").complete);
}

TEST(DrapingResultGrammar, LogsItsSummary) {
  // Must exist before `p`, because the parse logs from within the constructor of Parsed.
  orvo::log::CaptureSink sink;
  Parsed p("Name, \"N\"\nNodeBlock\n1, 0, 0, 0\n");
  // The ID line shows "keep" because the text sets no Id: the summary prints the outputs as they
  // stand after the parse, including values that the caller put there.
  const std::vector<std::string> expected = {
      "- Parsing file content.",     "- Parsing summary:",          "  Name                  : N",
      "  ID                    : keep", "  Material Name         : ", "  Material ID           : ",
      "  # of nodes            : 1", "  # of elements         : 0", "  # of corrections      : 0",
      "  # of flatwrap nodes   : 0", "  # of flatwrap elements : 0"};
  EXPECT_EQ(sink.messages(), expected);
}

/// A graph holding one draping.
struct OneDraping {
  csm::ModelGraph graph;
  // Must stay below `graph`: members are initialised in the order of their declaration, and this
  // initialiser adds the draping to the graph.
  std::uint64_t vd = csm::graph::add_new_draping(graph, true);
  // Looked up in the graph at each call, so it shows the state that the latest load left.
  const csm::Draping& draping() const { return *graph[vd].get_raw<csm::Draping>(); }
  void load(const std::string& text, const boost::filesystem::path& path = {}) {
    tamrel::io::load_draping_result(graph, vd, path, text);
  }
};

// The result lines carry the ids 30, 20, 10, the reverse of the element order, so tying by id and
// tying by position give different answers. The text has 15 lines, with the nodes on 2 to 5 and
// the results on 13 to 15; the line numbers expected by later tests count on this layout.
const std::string three_elements =
    "NodeBlock\n1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n4, 0, 1, 0\n"
    "\nElementBlock\n10, 3, 1, 2, 3\n20, 3, 1, 3, 4\n30, 3, 2, 3, 4\n"
    "\nResultBlock\n30, 1, 0, 0, 0, 1, 0, 0.5\n20, 0, 1, 0, -1, 0, 0, 0.75\n10, 0, 0, 1, 1, 0, 0, 1\n";

TEST(DrapingResultLoader, TiesResultsToElementsByPosition) {
  OneDraping d;
  // The parse keeps both records of node 1; the loaded map holds one for each id, and the later
  // record wins.
  d.load(three_elements + "NodeBlock\n1, 5, 5, 5\n");
  const auto& draping = d.draping();
  EXPECT_TRUE(draping.has_draping_result());
  EXPECT_EQ(draping.number_of_draping_elements(), 3u);
  // Element 10 comes first in its block and so takes the first result line, although that line is
  // labelled 30. Its thickness is therefore 0.5 and not the 1 on the line labelled 10.
  EXPECT_EQ(draping.element_directions().at(10).first, Vector3(1, 0, 0));
  EXPECT_EQ(draping.element_rel_thicknesses().at(10), 0.5);
  EXPECT_EQ(draping.element_directions().at(30).first, Vector3(0, 0, 1));
  EXPECT_EQ(draping.element_rel_thicknesses().at(30), 1.0);
  EXPECT_EQ(draping.draping_nodes().at(1), Vector3(5, 5, 5));  // the later record
  EXPECT_TRUE(draping.flatwrap_nodes().empty());
  EXPECT_TRUE(draping.flatwrap_elements().empty());
}

TEST(DrapingResultLoader, RefusalsLeaveTheDrapingAlone) {
  const std::string elements = "ElementBlock\n10, 3, 1, 2, 3\n";
  const std::string nodes = "NodeBlock\n1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n";
  const std::string one_result = "ResultBlock\n10, 1, 0, 0, 0, 1, 0, 1\n";
  struct Row {
    std::string text, message;
  };
  // The rows also fix the order of the checks: the text with only a result lacks nodes as well,
  // but the elements are reported first, then the nodes, then the corrections.
  const std::vector<Row> rows = {
      {"", "The Draping Result File is not valid! Number of elements is 0."},
      {one_result, "The Draping Result File is not valid! Number of elements is 0."},
      {elements + one_result, "The Draping Result File is not valid! Number of nodes is 0."},
      {elements + nodes, "The Draping Result File is not valid! Number of corrections is 0."},
      {elements + nodes + one_result + one_result,
       "The Draping Result File is not valid! Number of corrections is not equal to number of elements."},
      {elements + nodes + one_result + "FlatWrapElementBlock\n7, 1, 3\n",
       "The Draping Result File is not valid! Flat-wrap element 7 has fewer than two nodes."},
      {"ElementBlock\n10, 3, 1, 2, 9\n" + nodes + one_result, "refers to the missing node 9"},
      {nodes + " ", "Parsing of draping result file  failed."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    OneDraping d;
    // A good result is loaded first, so the checks after the refusal can show that it is still in
    // place.
    d.load(three_elements);
    // An empty text would make the loader read the file at the path, so a blank stands in for it.
    const std::string text = thrown_text<orvo::runtime_error>([&] { d.load(row.text.empty() ? " " : row.text); });
    if (row.text.empty()) continue;  // " " is complete and empty: checked below
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
    EXPECT_EQ(d.draping().number_of_draping_elements(), 3u);
    EXPECT_EQ(d.draping().element_rel_thicknesses().at(10), 0.5);
  }
  OneDraping d;
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { d.load(" \n"); }),
            "The Draping Result File is not valid! Number of elements is 0.");
  // With no earlier load, a refusal must leave the draping without a result and not with an empty
  // one.
  EXPECT_FALSE(d.draping().has_draping_result());
}

/// `text` with every "\n" written as `line_end`.
std::string with_line_ends(std::string text, const std::string& line_end) {
  // CR and CR LF each count as one line end for the parser, so the line numbers in the messages
  // are the same as for the LF text.
  std::string out;
  for (const char c : text) out += c == '\n' ? line_end : std::string(1, c);
  return out;
}

/// `text` with `old` replaced by `replacement` once.
std::string replaced(std::string text, const std::string& old, const std::string& replacement) {
  // If the pattern is absent, string::replace throws for the npos position, so a row cannot go on
  // with the unchanged text.
  const auto at = text.find(old);
  EXPECT_NE(at, std::string::npos) << old;
  return text.replace(at, old.size(), replacement);
}

// A real too large for a double reads as infinity, and finite values near
// the largest double overflow once an element's centre sums them: both are
// refused by block and line, and the previous result stays.
TEST(DrapingResultLoader, RefusesValuesThatAreNotFiniteOrBeyondTheBound) {
  struct Row {
    std::string what, text, message;
  };
  const std::string tail = " is not a finite number of magnitude at most 1e100.";
  // Line numbers count from 1 over the whole text, not within the block: a NodeBlock appended to
  // the 15 lines has its keyword on 16 and its first node on 17. Result values are numbered after
  // the id, so value 1 is the x of the first direction and value 7 the relative thickness. 1.7e308
  // is still finite, but two of them summed overflow. Node 5 is refused although no element uses
  // it.
  const std::vector<Row> rows = {
      {"infinite node z", three_elements + "NodeBlock\n5, 0, 0, 1e999\n", "NodeBlock line 17: z" + tail},
      {"node x near the largest double, CR LF",
       with_line_ends(replaced(three_elements, "2, 1, 0, 0", "2, 1.7e308, 0, 0"), "\r\n"),
       "NodeBlock line 3: x" + tail},
      {"negative node y beyond the bound", replaced(three_elements, "4, 0, 1, 0", "4, 0, -1.0000001e100, 0"),
       "NodeBlock line 5: y" + tail},
      {"infinite relative thickness, CR line ends",
       with_line_ends(replaced(three_elements, "0, 0, 1, 1, 0, 0, 1\n", "0, 0, 1, 1, 0, 0, -1e999\n"), "\r"),
       "ResultBlock line 15: value 7" + tail},
      {"direction component beyond the bound", replaced(three_elements, "30, 1, 0, 0", "30, 1e300, 0, 0"),
       "ResultBlock line 13: value 1" + tail},
      {"flat-wrap node", three_elements + "FlatWrapNodeBlock\n1, 0, 0\n2, 0, 2e100\n",
       "FlatWrapNodeBlock line 18: y" + tail},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneDraping d;
    d.load(three_elements);
    // With a text given, the path only serves as the name in the message; no such file is needed.
    const std::string text = thrown_text<orvo::runtime_error>([&] { d.load(row.text, "drape.txt"); });
    EXPECT_EQ(text, "Draping result file \"drape.txt\", " + row.message);
    EXPECT_EQ(d.draping().number_of_draping_elements(), 3u);
    EXPECT_EQ(d.draping().draping_nodes().at(2), Vector3(1, 0, 0));
    EXPECT_EQ(d.draping().element_rel_thicknesses().at(10), 0.5);
  }
  // The bound itself is accepted.
  OneDraping d;
  // The limit is inclusive for both signs, while -1.0000001e100 above is refused.
  d.load(three_elements + "NodeBlock\n5, 1e100, -1e100, 0\n");
  EXPECT_EQ(d.draping().draping_nodes().at(5), Vector3(1e100, -1e100, 0));

  // The draping refuses such values itself, whoever hands them over.
  csm::Draping draping;
  // Each call works on the same draping, so the refused second call can be checked against what
  // the first one stored.
  const auto initialize = [&](double x) {
    draping.initialize({{1, Vector3(x, 0, 0)}, {2, Vector3(x, 1, 0)}}, {{7, {1, 2}}},
                       {{7, {Vector3::UnitX(), Vector3::UnitY()}}}, {{7, 1.0}}, {}, {});
  };
  initialize(1.0);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { initialize(1.7e308); }),
            "Draping::initialize: draping " + draping.id() +
                ": node 1 holds a value that is not finite or beyond 1e100 in magnitude.");
  // The node still has x = 1 from the first call, so the values are checked before anything is
  // replaced.
  EXPECT_EQ(draping.draping_nodes().at(1), Vector3(1, 0, 0));
}

TEST(DrapingResultLoader, ReadsTheFileOnlyForAnEmptyText) {
  const auto dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
  boost::filesystem::create_directories(dir);
  const auto file = dir / "result.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before load reads it.
  std::ofstream(file.string()) << three_elements;
  OneDraping d;
  d.load("", file);
  EXPECT_EQ(d.draping().number_of_draping_elements(), 3u);
  // A text wins over the file; a path that does not exist is never opened.
  OneDraping e;
  e.load(three_elements, dir / "missing.txt");
  EXPECT_EQ(e.draping().number_of_draping_elements(), 3u);
  // An empty text leaves the file as the only source, so now the missing path is an error, and its
  // message must name the path.
  const std::string text = thrown_text<orvo::runtime_error>([&] { e.load("", dir / "missing.txt"); });
  EXPECT_NE(text.find((dir / "missing.txt").string()), std::string::npos) << text;
  boost::filesystem::remove_all(dir);
}

TEST(DrapingResultLoader, LogsTheEntity) {
  OneDraping d;
  // Made after the draping, so that it captures the load alone and the first message is the
  // loader's own.
  orvo::log::CaptureSink sink;
  d.load(three_elements);
  const auto messages = sink.messages();
  EXPECT_EQ(messages.front(), "- Load Draping results");
  // The assignment is logged last, after the messages of the parse.
  EXPECT_EQ(messages.back(), "- Draping Results assigned to Draping-Entity:\n  Id   : " + d.draping().id() +
                                 "\n  Name : Draping.1\n");
}

TEST(DrapingResultLoader, EightThreadsAtOnce) {
  // Sized before the threads start, because growing the vector would move the drapings that they
  // hold by reference. Each thread has its own graph and its own error slot, so what is tested is
  // whether the loader and the parser share state.
  std::vector<OneDraping> drapings(8);
  std::vector<std::thread> threads;
  std::vector<std::string> errors(8);
  // `t` is captured by value, since the loop goes on changing it while the threads run.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      try {
        // Repeated loads replace the result and do not add to it: after 20 of them the draping
        // still has 3 elements.
        for (int k = 0; k < 20; ++k) drapings[t].load(three_elements);
      } catch (const std::exception& error) {
        // An exception that left the thread function would end the whole program through
        // std::terminate, so its text is kept and checked after the join.
        errors[t] = error.what();
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(errors[t], "");
    EXPECT_EQ(drapings[t].draping().number_of_draping_elements(), 3u);
  }
}

TEST(DrapingResultLoader, ReadsTheSolverResultOfASquarePlate) {
  tamrel::io::DrapingNodeMap nodes;
  tamrel::io::DrapingElementMap elements;
  // Nine nodes in rows of three. Element 1 below becomes {1, 2, 5, 4}, counter-clockwise seen from
  // +z.
  for (unsigned j = 0; j <= 2; ++j)
    for (unsigned i = 0; i <= 2; ++i) nodes[j * 3 + i + 1] = Vector3(i, j, 0.0);
  for (unsigned j = 0; j < 2; ++j)
    for (unsigned i = 0; i < 2; ++i)
      elements[j * 2 + i + 1] = {j * 3 + i + 1, j * 3 + i + 2, j * 3 + i + 5, j * 3 + i + 4};
  // The seed is the plate's corner at node 1, and both the direction and the fibre run along x.
  std::string input = tamrel::io::get_draping_input_data("P", "P.1", "F", "F.1", {1.0, 0.0, 0.0}, Vector3::Zero(),
                                                         Vector3::UnitX(), Vector3::UnitZ(), Vector3::UnitX(), 1.0,
                                                         nodes, elements, "");
  const auto [ok, text] = tamrel::draping::drape(input);
  ASSERT_TRUE(ok);
  OneDraping d;
  // The solver's text goes to the loader unchanged, so this fails if the two disagree about the
  // format.
  d.load(text);
  const auto& draping = d.draping();
  EXPECT_EQ(draping.draping_nodes().size(), nodes.size());
  EXPECT_EQ(draping.draping_elements().size(), elements.size());
  EXPECT_EQ(draping.number_of_draping_elements(), elements.size());
  // The outline: corner nodes and edge mid-nodes, 8 in loop order, closed.
  ASSERT_EQ(draping.flatwrap_nodes().size(), 8u);
  ASSERT_EQ(draping.flatwrap_elements().size(), 8u);
  for (std::uint32_t k = 1; k <= 8; ++k) {
    // Segment k joins nodes k and k + 1, and segment 8 joins 8 to 1. The ninth mesh node, the
    // centre one, is not on the outline.
    EXPECT_EQ(draping.flatwrap_elements().at(k), std::make_pair(k, k == 8 ? 1u : k + 1));
    const auto& p = draping.flatwrap_nodes().at(k);
    const auto& q = draping.flatwrap_nodes().at(k == 8 ? 1u : k + 1);
    // A flat plate is laid out without strain, so each outline edge keeps the unit length it has
    // in the mesh.
    EXPECT_NEAR((p - q).norm(), 1.0, 1e-12);
  }
  // (1.5, 1.5, 0) is the centre of element 4, away from the seed, and the first direction there
  // must still be the x axis.
  EXPECT_NEAR((draping.local_draping_directions(Vector3(1.5, 1.5, 0.0), 3)[0] - Vector3::UnitX()).norm(), 0.0, 1e-15);
}

}  // namespace
