/*
 * Tests the mapping between Q_GADGET records and JSON, reading text into records with fromJsonText
 * or fromJson and writing records with toJsonText or toVariantMap. The records cover each case the
 * mapper meets: Pupil is flat, Lesson nests a Pupil and a list of Pupils beside scalars and a
 * variant, Monitor extends Pupil, and Nothing has no properties. Reads mostly go through
 * lessonFrom, and writes are checked by parsing the written text back in writtenObject. The last
 * test holds toJsonText, byte for byte, to the indented text QJsonDocument writes of
 * toVariantMap's result.
 */
#include "platform/json/ZUVJsonMapper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Smallest record: each value is reachable by name only because Q_PROPERTY lists it in the
// meta-object the mapper walks.
class Pupil
{
    // Q_GADGET gives the class a static meta-object without deriving from QObject; the moc output
    // included at the end of this file defines it.
    Q_GADGET
    Q_PROPERTY(qint64 uid READ uid WRITE setUid)
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    // A computed getter: the mapper must go through it when writing a record out.
    QString name() const { return m_name.isEmpty() ? QStringLiteral("anonymous") : m_name; }
    void setName(const QString &name) { m_name = name; }

private:
    // A uid that is missing or of the wrong kind leaves this 0, which is what the wrong-container
    // test checks on the teacher.
    qint64 m_uid = 0;
    QString m_name;
};

// Holds one property of each kind the mapper handles: text, 64-bit integer, bool, double, nested
// record, list of records, string list and variant.
class Lesson
{
    Q_GADGET
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(qint64 state READ state WRITE setState)
    Q_PROPERTY(bool open READ open WRITE setOpen)
    Q_PROPERTY(double ratio READ ratio WRITE setRatio)
    Q_PROPERTY(Pupil teacher READ teacher WRITE setTeacher)
    Q_PROPERTY(QList<Pupil> pupils READ pupils WRITE setPupils)
    Q_PROPERTY(QStringList colours READ colours WRITE setColours)
    Q_PROPERTY(QVariant payload READ payload WRITE setPayload)
public:
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    qint64 state() const { return m_state; }
    void setState(qint64 state) { m_state = state; }
    bool open() const { return m_open; }
    void setOpen(bool open) { m_open = open; }
    double ratio() const { return m_ratio; }
    void setRatio(double ratio) { m_ratio = ratio; }
    Pupil teacher() const { return m_teacher; }
    void setTeacher(const Pupil &teacher) { m_teacher = teacher; }
    QList<Pupil> pupils() const { return m_pupils; }
    void setPupils(const QList<Pupil> &pupils) { m_pupils = pupils; }
    QStringList colours() const { return m_colours; }
    void setColours(const QStringList &colours) { m_colours = colours; }
    QVariant payload() const { return m_payload; }
    void setPayload(const QVariant &payload) { m_payload = payload; }

private:
    QString m_title;
    // The defaults -7, false and 0.5 differ from zero values, so a property left untouched can be
    // told apart from one set to zero; the scalar table's expectations rely on this.
    qint64 m_state = -7;
    bool m_open = false;
    double m_ratio = 0.5;
    Pupil m_teacher;
    QList<Pupil> m_pupils;
    QStringList m_colours;
    // An invalid QVariant by default; the variant test expects JSON null to leave it invalid.
    QVariant m_payload;
};

// A record extending another: the base's properties are declared by the base's meta-object.
class Monitor : public Pupil
{
    // This meta-object lists only seat and extra, so filling uid and name requires the mapper to
    // walk the superclass meta-object as well.
    Q_GADGET
    Q_PROPERTY(int seat READ seat WRITE setSeat)
    Q_PROPERTY(QJsonObject extra READ extra WRITE setExtra)
public:
    int seat() const { return m_seat; }
    void setSeat(int seat) { m_seat = seat; }
    QJsonObject extra() const { return m_extra; }
    void setExtra(const QJsonObject &extra) { m_extra = extra; }

private:
    // The default -1 shows that an out-of-range seat was refused, not truncated into an int.
    int m_seat = -1;
    QJsonObject m_extra;
};

// A record without properties.
class Nothing
{
    // With no properties, its written text must equal QJsonDocument's text for an empty map.
    Q_GADGET
};

// The record's text read back as a JSON object.
template<typename Record>
QJsonObject writtenObject(const Record &record)
{
    // A parse failure is reported as a test failure, but the function still returns, giving an
    // empty object when the text was not an object.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(ZUVJsonMapper::toJsonText(record).toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return document.object();
}

// When reading yields no record, the test fails and a default Lesson is returned, so the caller's
// expectations still run and report against the defaults.
Lesson lessonFrom(const char *json)
{
    const auto lesson = ZUVJsonMapper::fromJsonText<Lesson>(QByteArray(json));
    EXPECT_TRUE(lesson.has_value()) << json;
    return lesson.value_or(Lesson());
}

} // namespace

TEST(JsonMapper, FillsNestedRecordsAndListsOfRecords)
{
    // The second pupil's uid arrives as the text "12" and is expected as the number 12, so numeric
    // text must convert for list elements too.
    const Lesson lesson = lessonFrom(R"({"title": "Loops", "teacher": {"uid": 3, "name": "王老师"},
        "pupils": [{"uid": 7}, {"uid": "12", "name": "小明"}], "colours": ["#FFC30B", "#366EE1"]})");

    EXPECT_EQ(lesson.title(), QStringLiteral("Loops"));
    EXPECT_EQ(lesson.teacher().uid(), 3);
    EXPECT_EQ(lesson.teacher().name(), QStringLiteral("王老师"));
    ASSERT_EQ(lesson.pupils().size(), 2);
    EXPECT_EQ(lesson.pupils().at(0).uid(), 7);
    EXPECT_EQ(lesson.pupils().at(1).uid(), 12);
    EXPECT_EQ(lesson.pupils().at(1).name(), QStringLiteral("小明"));
    EXPECT_EQ(lesson.colours(), QStringList({QStringLiteral("#FFC30B"), QStringLiteral("#366EE1")}));
}

// One table row: the input text and the title, state, open and ratio expected after reading it; a
// property the row should leave alone is expected at its Lesson default.
struct ScalarCase
{
    const char *json;
    QString title;
    qint64 state;
    bool open;
    double ratio;
};

class JsonMapperScalars : public ::testing::TestWithParam<ScalarCase>
{ };

TEST_P(JsonMapperScalars, ConvertsOrLeavesUnset)
{
    const ScalarCase &row = GetParam();
    const Lesson lesson = lessonFrom(row.json);
    EXPECT_EQ(lesson.title(), row.title) << row.json;
    EXPECT_EQ(lesson.state(), row.state) << row.json;
    EXPECT_EQ(lesson.open(), row.open) << row.json;
    // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place instead of requiring
    // identical bits.
    EXPECT_DOUBLE_EQ(lesson.ratio(), row.ratio) << row.json;
}

// Defaults of the record: title null, state -7, open false, ratio 0.5.
INSTANTIATE_TEST_SUITE_P(Table, JsonMapperScalars,
    ::testing::Values(
        // numbers as numeric text, as servers often send them
        ScalarCase {R"({"state": "1", "open": "true", "ratio": "0.25"})", QString(), 1, true, 0.25},
        ScalarCase {R"({"state": " 401 ", "open": 1})", QString(), 401, true, 0.5},
        // a number where text is declared becomes its decimal text
        ScalarCase {R"({"title": 12})", QStringLiteral("12"), -7, false, 0.5},
        // missing keys and unknown keys leave everything as it was
        ScalarCase {R"({"unknown": "x", "Title": "case matters"})", QString(), -7, false, 0.5},
        // JSON null never overwrites
        ScalarCase {R"({"title": null, "state": null, "open": null})", QString(), -7, false, 0.5},
        // wrong types leave the property unset instead of crashing
        ScalarCase {R"({"title": {"a": 1}, "state": "abc", "open": [], "ratio": {}})", QString(), -7, false, 0.5},
        ScalarCase {R"({"title": true, "state": [1], "open": "maybe", "ratio": "x"})", QString(), -7, false, 0.5},
        // an integral value too large for 64 bits is refused, not wrapped
        ScalarCase {R"({"state": 1e300})", QString(), -7, false, 0.5}));

TEST(JsonMapper, WrongContainerTypesLeaveRecordsAndListsUnset)
{
    // Each container property gets a JSON value of another kind: text for a record, an object for
    // a list, text for a string list.
    const Lesson lesson = lessonFrom(R"({"teacher": "nobody", "pupils": {"uid": 1}, "colours": "red"})");
    EXPECT_EQ(lesson.teacher().uid(), 0);
    EXPECT_TRUE(lesson.pupils().isEmpty());
    EXPECT_TRUE(lesson.colours().isEmpty());

    // elements of the wrong type are skipped, the others kept
    const Lesson mixed = lessonFrom(R"({"pupils": [{"uid": 1}, 5, null, "x", {"uid": 2}]})");
    // Of the five elements only the two objects are kept, so the second kept pupil is the one with
    // uid 2.
    ASSERT_EQ(mixed.pupils().size(), 2);
    EXPECT_EQ(mixed.pupils().at(1).uid(), 2);
}

TEST(JsonMapper, VariantPropertyTakesAnyValueAsItStands)
{
    EXPECT_EQ(lessonFrom(R"({"payload": "text"})").payload(), QVariant(QStringLiteral("text")));
    // Keys inside a variant keep their spelling, here uID, and are not matched against any
    // record's properties.
    const QVariant list = lessonFrom(R"({"payload": [{"uID": 5}]})").payload();
    ASSERT_EQ(list.toList().size(), 1);
    EXPECT_EQ(list.toList().at(0).toMap().value(QStringLiteral("uID")).toLongLong(), 5);
    // Null leaves the variant invalid, in line with null never overwriting.
    EXPECT_FALSE(lessonFrom(R"({"payload": null})").payload().isValid());
}

TEST(JsonMapper, ExtendedRecordsFillBothTheirOwnAndTheirBasesProperties)
{
    // seat arrives as the text "4" and must become the int 4, and the inherited uid and name are
    // filled as well.
    const auto monitor =
        ZUVJsonMapper::fromJsonText<Monitor>(R"({"uid": 11, "name": "班长", "seat": "4", "extra": {"row": 2}})");
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->uid(), 11);
    EXPECT_EQ(monitor->name(), QStringLiteral("班长"));
    EXPECT_EQ(monitor->seat(), 4);
    EXPECT_EQ(monitor->extra().value(QStringLiteral("row")).toInt(), 2);

    // The written object must hold the inherited uid and name beside the own properties, with
    // extra nested as an object.
    const QJsonObject object = writtenObject(*monitor);
    EXPECT_EQ(object,
        QJsonObject({{QStringLiteral("uid"), 11}, {QStringLiteral("name"), QStringLiteral("班长")},
            {QStringLiteral("seat"), 4}, {QStringLiteral("extra"), QJsonObject {{QStringLiteral("row"), 2}}}}));

    // an int property refuses what does not fit in an int; a non-object leaves the object as it was
    const auto unfit = ZUVJsonMapper::fromJsonText<Monitor>(R"({"seat": 4294967296, "extra": [1]})");
    ASSERT_TRUE(unfit.has_value());
    // 4294967296 is 2^32, which fits a qint64 but exceeds any int, so seat stays at its default
    // -1.
    EXPECT_EQ(unfit->seat(), -1);
    EXPECT_TRUE(unfit->extra().isEmpty());
}

TEST(JsonMapper, TextThatIsNotAnObjectYieldsNoRecord)
{
    // Empty text, invalid JSON, an array, a string, a number and a cut-off object each yield no
    // record; only a complete top-level object counts.
    for (const char *text : {"", "not json", "[1, 2]", "\"text\"", "42", "{\"title\": "})
        EXPECT_FALSE(ZUVJsonMapper::fromJsonText<Lesson>(QByteArray(text)).has_value()) << text;
}

TEST(JsonMapper, RecordToMapGoesThroughGettersAndNests)
{
    Lesson lesson;
    lesson.setTitle(QStringLiteral("Loops"));
    Pupil pupil;
    pupil.setUid(9);
    lesson.setPupils({pupil});
    // An empty text payload is set on purpose: it must be written as a string, not dropped or
    // turned into null.
    lesson.setPayload(QStringLiteral(""));

    const QJsonObject object = writtenObject(lesson);
    EXPECT_EQ(object.value(QStringLiteral("title")).toString(), QStringLiteral("Loops"));
    // state was never set, so its default -7 is what gets written.
    EXPECT_EQ(object.value(QStringLiteral("state")).toInteger(), -7);
    // The default teacher is still written, as an object.
    EXPECT_TRUE(object.value(QStringLiteral("teacher")).isObject());
    const QJsonArray pupils = object.value(QStringLiteral("pupils")).toArray();
    ASSERT_EQ(pupils.size(), 1);
    EXPECT_EQ(pupils.at(0).toObject().value(QStringLiteral("uid")).toInteger(), 9);
    // The name was never set, so the getter's fallback is written, which shows the mapper reads
    // values through the getters.
    EXPECT_EQ(pupils.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("anonymous"));
    EXPECT_TRUE(object.value(QStringLiteral("payload")).isString());

    // and back again: the round trip keeps what was written
    const Lesson back = ZUVJsonMapper::fromJson<Lesson>(object);
    EXPECT_EQ(back.title(), lesson.title());
    ASSERT_EQ(back.pupils().size(), 1);
    EXPECT_EQ(back.pupils().at(0).uid(), 9);
}

// The text is written directly, for speed; it must stay what QJsonDocument writes of the map
// form, byte for byte.
TEST(JsonMapper, TheTextIsTheMapFormWrittenIndented)
{
    // Reference text: the map is converted to a QJsonObject and written by QJsonDocument in
    // indented form.
    const auto indented = [](const QVariantMap &map) {
        return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented).toStdString();
    };
    EXPECT_EQ(ZUVJsonMapper::toJsonText(Nothing()).toStdString(), indented({}));

    Pupil pupil;
    pupil.setUid(9);
    // Payloads chosen for the text writer's corner cases: escapes, control and non-BMP characters,
    // unpaired surrogates, integers and doubles around 2^53 and 2^63, non-finite numbers, odd and
    // empty keys, nesting, bytes and a record.
    const struct
    {
        const char *name;
        QVariant payload;
    } cases[] = {
        {"nothing", QVariant()},
        {"text", QStringLiteral("{\"page\": 3}")},
        {"empty text", QStringLiteral("")},
        {"escapes", QStringLiteral("quote \" backslash \\ slash / tab \t line \n return \r feed \f back \b")},
        {"control characters", QString::fromUtf16(u"\u0001\u001f\u007f end")},
        {"wide characters", QStringLiteral("第三页 é 😀")},
        {"broken surrogates", QString::fromUtf16(u"a\xd83d b\xde00 c\xd83d")},
        {"number", 42},
        {"negative", -7},
        {"large integer", QVariant::fromValue(qint64(1) << 53)},
        {"largest integer", QVariant::fromValue(std::numeric_limits<qint64>::max())},
        {"fraction", 0.1},
        {"large double", 1e15},
        {"huge double", 1e300},
        {"whole double", 3.0},
        {"large negative double", -1e15},
        {"double below 2^53", 9007199254740991.0},
        {"double at 2^53", 9007199254740992.0},
        {"double at -2^53", -9007199254740992.0},
        {"double beyond 2^53", 4611686018427387904.0},
        {"double beyond 64 bits", 1e19},
        {"double at 2^63", 9223372036854775808.0},
        {"double at -2^63", -9223372036854775808.0},
        {"negative zero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"map", QVariantMap {{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantList {1, QStringLiteral("x")}}}},
        {"odd keys", QVariantMap {{QStringLiteral("\"键\"\n"), 1.5}, {QString(), false}}},
        {"empty map", QVariantMap()},
        {"empty list", QVariantList()},
        {"nested lists",
            QVariantList {QVariantList {}, QVariantList {QVariantMap {{QStringLiteral("uID"), 5}}}, QVariant()}},
        {"list", QVariantList {true, 2.5, QStringLiteral("y")}},
        {"bytes", QByteArray("raw")},
        {"record", QVariant::fromValue(pupil)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Lesson for each case, so only the payload varies; the other properties put
        // non-ASCII text, a fraction, a bool and two lists into every comparison.
        Lesson lesson;
        lesson.setTitle(QStringLiteral("循环"));
        lesson.setRatio(0.25);
        lesson.setOpen(true);
        lesson.setPupils({pupil, pupil});
        lesson.setColours({QStringLiteral("red"), QStringLiteral("blue")});
        lesson.setPayload(c.payload);
        // Both sides start from the same record; the right side goes through toVariantMap and
        // QJsonDocument.
        EXPECT_EQ(ZUVJsonMapper::toJsonText(lesson).toStdString(), indented(ZUVJsonMapper::toVariantMap(lesson)));
    }
}

#include "JsonMapperTest.moc"
