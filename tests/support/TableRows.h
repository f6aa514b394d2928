#pragma once

// Tables of cases for INSTANTIATE_TEST_SUITE_P. A row is a struct whose first member is
// `const char* label`: RowName names each row's test after its label, and PrintTo shows the
// label where GoogleTest prints the parameter (a file brings it in with
// `using testsupport::PrintTo;` in the namespace its rows are declared in).
//
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::Values(Row{"Empty", ...}, ...),
//                            testsupport::RowName());

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace testsupport {

template <typename Row>
concept LabelledRow = requires(const Row& row)
{
    {
        row.label
        } -> std::convertible_to<const char*>;
};

// A label as a GoogleTest name: every character but letters, digits and '_' becomes '_'.
inline std::string testName(const std::string& label)
{
    std::string name = label.empty() ? "_" : label;
    for (char& c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_')
            c = '_';
    }
    return name;
}

struct RowName
{
    template <LabelledRow Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return testName(info.param.label);
    }
};

template <LabelledRow Row> void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.label;
}

} // namespace testsupport
