#pragma once
/// The grammars of the draping result text and their semantic actions.
///
/// The text is line oriented. Header values ("Name", "Id", "MatName",
/// "MatId" with a quoted text; "DrapingCoefficient", "SeedPoint",
/// "DrapingDirection", "DrapingNormal", "FiberDirection" with one or more
/// reals; "MeshSize" with one real) may stand anywhere. Blocks are a
/// keyword line ("NodeBlock", "ElementBlock", "ResultBlock",
/// "FlatWrapNodeBlock", "FlatWrapElementBlock") followed directly by one or
/// more complete data lines; the first line that is not one ends the block.
/// Whatever else stands in the text is skipped line by line. Blanks (space,
/// tab) may stand before every token; line ends are CR LF, LF or CR. The
/// numbers of node, result and flat-wrap node lines must be finite and at
/// most `max_value_magnitude` in magnitude (`ValueCheck`).
///
/// Parsing runs without a skip parser: each rule skips the blanks before
/// its tokens itself, so that blanks never split a keyword, a number or a
/// quoted text and line ends stay significant.
///
/// Heavy: include only where the parser is instantiated.

#include <boost/spirit/include/classic_actions.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_push_back_actor.hpp>
#include <boost/spirit/include/classic_assign_actor.hpp>
#include <boost/spirit/include/classic_clear_actor.hpp>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "quobin/draping/draping_records.hpp"
#include "quobin/src/draping/result_parser.hpp"

namespace quobin::draping {

namespace classic = boost::spirit::classic;

namespace detail {

/// Blanks before a token.
inline auto blanks() { return *classic::blank_p; }

/// Any characters up to the next line end, and that line end.
inline auto rest_of_line() { return *(classic::anychar_p - classic::eol_p) >> classic::eol_p; }

/// "," with the blanks before it and before the next token.
inline auto comma() { return *classic::blank_p >> classic::ch_p(',') >> *classic::blank_p; }

inline const classic::uint_parser<std::uint32_t, 10, 1, -1> id_p{};

}  // namespace detail

/// Refuses a data line with a number that is not finite or larger in
/// magnitude than `max_value_magnitude` (a real such as 1e999 reads as
/// infinity), naming the file, the block and the line. One object serves
/// one parse of one text; lines are counted from the text's start.
class ValueCheck {
public:
  ValueCheck(std::string file, const char* text_begin)
      : file_(std::move(file)), counted_to_(text_begin), text_begin_(text_begin) {}

  void operator()(const char* block, const char* line_begin,
                  std::initializer_list<std::pair<const char*, double>> values) const {
    for (const auto& [field, value] : values)
      if (!std::isfinite(value) || std::fabs(value) > max_value_magnitude)
        ORVO_RUNTIME_ERROR("Draping result file \"" + file_ + "\", " + block + " line " +
                           std::to_string(line_of(line_begin)) + ": " + field +
                           " is not a finite number of magnitude at most 1e100.");
  }

private:
  /// The 1-based number of the line that starts at `at`; a line end is
  /// CR LF, LF or CR. Lines are reached in text order, so counting goes on
  /// from the last position asked for.
  std::size_t line_of(const char* at) const {
    if (at < counted_to_) {
      counted_to_ = text_begin_;
      line_ = 1;
    }
    for (; counted_to_ < at; ++counted_to_)
      if (*counted_to_ == '\n' || (*counted_to_ == '\r' && (counted_to_ + 1 == at || counted_to_[1] != '\n')))
        ++line_;
    return line_;
  }

  std::string file_;
  mutable const char* counted_to_;
  mutable std::size_t line_ = 1;
  const char* text_begin_;
};

/// Appends a node built from the line's temporaries once the line matched.
template <typename Vector>
struct push_back_draping_node_a {
  Vector& out;
  const ValueCheck& check;
  const std::uint32_t& id;
  const double &x, &y, &z;
  template <typename Iterator>
  void operator()(Iterator first, Iterator) const {
    check("NodeBlock", first, {{"x", x}, {"y", y}, {"z", z}});
    out.push_back(typename Vector::value_type(id, x, y, z));
  }
};

template <typename Vector>
struct push_back_draping_element_a {
  Vector& out;
  const std::uint32_t& id;
  const std::vector<std::uint32_t>& node_ids;
  template <typename Iterator>
  void operator()(Iterator, Iterator) const {
    out.push_back(typename Vector::value_type(id, node_ids));
  }
};

template <typename Vector>
struct push_back_draping_correction_a {
  Vector& out;
  const ValueCheck& check;
  const std::uint32_t& id;
  const double (&values)[7];
  template <typename Iterator>
  void operator()(Iterator first, Iterator) const {
    check("ResultBlock", first,
          {{"value 1", values[0]}, {"value 2", values[1]}, {"value 3", values[2]}, {"value 4", values[3]},
           {"value 5", values[4]}, {"value 6", values[5]}, {"value 7", values[6]}});
    out.push_back(typename Vector::value_type(id, values[0], values[1], values[2], values[3], values[4],
                                              values[5], values[6]));
  }
};

template <typename Vector>
struct push_back_draping_flatwrap_node_a {
  Vector& out;
  const ValueCheck& check;
  const std::uint32_t& id;
  const double &x, &y;
  template <typename Iterator>
  void operator()(Iterator first, Iterator) const {
    check("FlatWrapNodeBlock", first, {{"x", x}, {"y", y}});
    out.push_back(typename Vector::value_type(id, x, y));
  }
};

/// Skipped content: a line end; a comment up to and including its line end
/// (or the end of the text); any other text up to and including the next
/// line end; a single character on a last line without line end.
struct skip_grammar : classic::grammar<skip_grammar> {
  template <typename ScannerT>
  struct definition {
    classic::rule<ScannerT> top;
    explicit definition(const skip_grammar&) {
      using namespace classic;
      top = detail::blanks() >>
            (eol_p | (ch_p('#') >> *(anychar_p - eol_p) >> (eol_p | end_p)) | detail::rest_of_line() | anychar_p);
    }
    const classic::rule<ScannerT>& start() const { return top; }
  };
};

/// The ten header values.
struct start_values_grammar : classic::grammar<start_values_grammar> {
  start_values_grammar(std::string& name, std::string& id, std::string& material_name,
                       std::string& material_id, std::vector<double>& draping_coefficient,
                       std::vector<double>& seed_point, std::vector<double>& draping_direction,
                       std::vector<double>& draping_normal, std::vector<double>& fiber_direction,
                       double& mesh_size)
      : name(name),
        id(id),
        material_name(material_name),
        material_id(material_id),
        draping_coefficient(draping_coefficient),
        seed_point(seed_point),
        draping_direction(draping_direction),
        draping_normal(draping_normal),
        fiber_direction(fiber_direction),
        mesh_size(mesh_size) {}

  std::string &name, &id, &material_name, &material_id;
  std::vector<double> &draping_coefficient, &seed_point, &draping_direction, &draping_normal, &fiber_direction;
  double& mesh_size;

  template <typename ScannerT>
  struct definition {
    std::vector<double> coefficient_values, seed_values, direction_values, normal_values, fiber_values;
    classic::rule<ScannerT> top, name_r, id_r, material_name_r, material_id_r, coefficient_r, seed_r, direction_r,
        normal_r, fiber_r, mesh_size_r;

    explicit definition(const start_values_grammar& self) {
      using namespace classic;
      // The output takes the text before the closing quote is tested.
      auto quoted = [](const char* key, std::string& out) {
        return detail::blanks() >> str_p(key) >> detail::comma() >> ch_p('"') >>
               (*(anychar_p - ch_p('"') - ch_p('\r') - ch_p('\n')))[assign_a(out)] >> ch_p('"');
      };
      // The temporary is emptied when the key is tried; the output takes it
      // only when the key and at least one value matched.
      auto reals = [](const char* key, std::vector<double>& temporary, std::vector<double>& out) {
        return eps_p[clear_a(temporary)] >>
               (detail::blanks() >> str_p(key) >> +(detail::comma() >> real_p[push_back_a(temporary)]))
                   [assign_a(out, temporary)];
      };
      name_r = quoted("Name", self.name);
      id_r = quoted("Id", self.id);
      material_name_r = quoted("MatName", self.material_name);
      material_id_r = quoted("MatId", self.material_id);
      coefficient_r = reals("DrapingCoefficient", coefficient_values, self.draping_coefficient);
      seed_r = reals("SeedPoint", seed_values, self.seed_point);
      normal_r = reals("DrapingNormal", normal_values, self.draping_normal);
      direction_r = reals("DrapingDirection", direction_values, self.draping_direction);
      fiber_r = reals("FiberDirection", fiber_values, self.fiber_direction);
      mesh_size_r = detail::blanks() >> str_p("MeshSize") >> detail::comma() >> real_p[assign_a(self.mesh_size)];
      top = name_r | id_r | material_name_r | material_id_r | coefficient_r | seed_r | normal_r | direction_r |
            fiber_r | mesh_size_r;
    }
    const classic::rule<ScannerT>& start() const { return top; }
  };
};

/// "NodeBlock": node id, x, y, z.
template <typename Action>
struct node_grammar : classic::grammar<node_grammar<Action>> {
  node_grammar(decltype(Action::out) nodes, const ValueCheck& check) : nodes(nodes), check(check) {}
  decltype(Action::out) nodes;
  const ValueCheck& check;

  template <typename ScannerT>
  struct definition {
    std::uint32_t id = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    classic::rule<ScannerT> top, line;
    explicit definition(const node_grammar& self) {
      using namespace classic;
      line = (detail::blanks() >> detail::id_p[assign_a(id)] >> detail::comma() >> real_p[assign_a(x)] >>
              detail::comma() >> real_p[assign_a(y)] >> detail::comma() >> real_p[assign_a(z)] >>
              detail::rest_of_line())[Action{self.nodes, self.check, id, x, y, z}];
      top = detail::blanks() >> str_p("NodeBlock") >> detail::rest_of_line() >> +line;
    }
    const classic::rule<ScannerT>& start() const { return top; }
  };
};

/// `keyword` ("ElementBlock" or "FlatWrapElementBlock"): element id, an
/// unsigned integer that is not kept, one or more node ids.
template <typename Action>
struct element_grammar : classic::grammar<element_grammar<Action>> {
  element_grammar(decltype(Action::out) elements, std::string keyword) : elements(elements), keyword(std::move(keyword)) {}
  decltype(Action::out) elements;
  std::string keyword;

  template <typename ScannerT>
  struct definition {
    std::uint32_t id = 0;
    std::vector<std::uint32_t> node_ids;
    classic::rule<ScannerT> top, line;
    explicit definition(const element_grammar& self) {
      using namespace classic;
      line = eps_p[clear_a(node_ids)] >>
             (detail::blanks() >> detail::id_p[assign_a(id)] >> detail::comma() >> detail::id_p >>
              +(detail::comma() >> detail::id_p[push_back_a(node_ids)]) >> detail::rest_of_line())
                 [Action{self.elements, id, node_ids}];
      top = detail::blanks() >> str_p(self.keyword.c_str()) >> detail::rest_of_line() >> +line;
    }
    const classic::rule<ScannerT>& start() const { return top; }
  };
};

/// "ResultBlock": element id and seven reals.
template <typename Action>
struct correction_grammar : classic::grammar<correction_grammar<Action>> {
  correction_grammar(decltype(Action::out) corrections, const ValueCheck& check)
      : corrections(corrections), check(check) {}
  decltype(Action::out) corrections;
  const ValueCheck& check;

  template <typename ScannerT>
  struct definition {
    std::uint32_t id = 0;
    double values[7] = {};
    classic::rule<ScannerT> top, line;
    explicit definition(const correction_grammar& self) {
      using namespace classic;
      line = (detail::blanks() >> detail::id_p[assign_a(id)] >> detail::comma() >> real_p[assign_a(values[0])] >>
              detail::comma() >> real_p[assign_a(values[1])] >> detail::comma() >> real_p[assign_a(values[2])] >>
              detail::comma() >> real_p[assign_a(values[3])] >> detail::comma() >> real_p[assign_a(values[4])] >>
              detail::comma() >> real_p[assign_a(values[5])] >> detail::comma() >> real_p[assign_a(values[6])] >>
              detail::rest_of_line())[Action{self.corrections, self.check, id, values}];
      top = detail::blanks() >> str_p("ResultBlock") >> detail::rest_of_line() >> +line;
    }
    const classic::rule<ScannerT>& start() const { return top; }
  };
};

/// "FlatWrapNodeBlock": node id, x, y.
template <typename Action>
struct flatwrap_node_grammar : classic::grammar<flatwrap_node_grammar<Action>> {
  flatwrap_node_grammar(decltype(Action::out) nodes, const ValueCheck& check) : nodes(nodes), check(check) {}
  decltype(Action::out) nodes;
  const ValueCheck& check;

  template <typename ScannerT>
  struct definition {
    std::uint32_t id = 0;
    double x = 0.0, y = 0.0;
    classic::rule<ScannerT> top, line;
    explicit definition(const flatwrap_node_grammar& self) {
      using namespace classic;
      line = (detail::blanks() >> detail::id_p[assign_a(id)] >> detail::comma() >> real_p[assign_a(x)] >>
              detail::comma() >> real_p[assign_a(y)] >> detail::rest_of_line())[Action{self.nodes, self.check, id, x, y}];
      top = detail::blanks() >> str_p("FlatWrapNodeBlock") >> detail::rest_of_line() >> +line;
    }
    const classic::rule<ScannerT>& start() const { return top; }
  };
};

}  // namespace quobin::draping
