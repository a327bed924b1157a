// The success reply is put together around the result's text; it must be the
// very bytes Qt writes for the whole envelope.

#include "service/protocol.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

#include "tests/support/named_cases.hpp"

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::PrintTo;

// One result for the envelope test, with the sequence to pair it with and a name for listing.
struct ReplyCase {
    const char* name;
    qint64 sequence;
    QJsonObject result;
};

class SuccessLine : public testing::TestWithParam<ReplyCase> {};

// QJsonObject sorts its keys, so the expected bytes have ok, result and sequence in that order,
// and success_line must match them exactly, newline included.
TEST_P(SuccessLine, IsTheCompactEnvelopeQtWrites) {
    const ReplyCase& c = GetParam();
    const QJsonObject envelope{{"ok", true}, {"result", c.result}, {"sequence", c.sequence}};

    EXPECT_EQ(success_line(c.sequence, compact_json(c.result)),
              QJsonDocument(envelope).toJson(QJsonDocument::Compact) + '\n');
}

// The sequence 9007199254740991 is 2^53 - 1; members given out of order must still come out
// key-sorted; the escapes, numbers, nesting and null test how compact_json renders its text.
INSTANTIATE_TEST_SUITE_P(
    Results, SuccessLine,
    testing::Values(
        ReplyCase{"empty_result", 1, {}}, ReplyCase{"largest_sequence", 9007199254740991, {}},
        ReplyCase{"members_given_out_of_order",
                  7,
                  {{"providers", QJsonArray{QJsonObject{{"running", false}, {"id", "keyboard"}, {"error", ""}}}},
                   {"devices", QJsonArray{}},
                   {"focused", true}}},
        ReplyCase{"text_needing_escapes",
                  42,
                  {{"name", QString::fromUtf8("quote \" backslash \\ tab \t bell \a \xc3\xa9 \xf0\x9f\x8e\xae")}}},
        ReplyCase{"numbers",
                  3,
                  {{"integral", 1.0},
                   {"fraction", 0.1},
                   {"negative", -0.000244140625},
                   {"large", 1e300},
                   {"smallest", std::numeric_limits<double>::denorm_min()},
                   {"count", qint64{1} << 53}}},
        ReplyCase{"nested",
                  12,
                  {{"values", QJsonArray{QJsonObject{{"element", QJsonObject{{"kind", 2}}}, {"value", -1}}}},
                   {"null", QJsonValue()}}}),
    CaseName());

}  // namespace
}  // namespace tessera::setup
