/*
 * Sets up the result page from its interface file and turns a run's record into the page in
 * setData(). The top-level "Test_Results" flag picks the image, the headline and the main button's
 * title. The nested "Test_Voice", "Test_Microphone", "Test_Camera" and "Test_Network" records each
 * pick a row of the static tables for a status word and colour. The record is kept in m_data and
 * the flag in m_result; the main button later uses m_result to choose which delegate call it
 * makes. The close button posts the outcome and closes the containing window, and each step writes
 * a log line.
 */
#include "screens/devicetest/ZUVTestResultView.h"

#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVView.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "screens/devicetest/ZUVTestResultViewDelegate.h"
#include "ui_ZUVTestResultView.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {

// Keys read inside each nested segment record, not at the top level of the run's record.
const QString kSegmentResultKey = QStringLiteral("Test_Segment_Result");
const QString kDescribeKey = QStringLiteral("Test_Result_Describe");

QColor grey()
{
    return ZUVColor::colorWithR(196, 196, 196, 1);
}

QColor red()
{
    return ZUVColor::colorWithR(255, 97, 97, 1);
}

QColor green()
{
    return ZUVColor::colorWithR(109, 199, 36, 1);
}

QFont systemFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

void showText(QLabel *label, const QString &text, const QColor &color)
{
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A segment or the network record: a nested dictionary, or nothing usable.
QVariantMap segmentRecord(const QVariantMap &data, const QString &key)
{
    // A missing key or a value that is not a map gives an empty map, so every later lookup reads 0
    // or an empty string: the untested row and a blank description.
    return data.value(key).toMap();
}

} // namespace

ZUVTestResultView::ZUVTestResultView(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ZUVTestResultView>())
{
    m_ui->setupUi(this);
    // Runs after setupUi() because it styles and wires the controls the generated code creates.
    awakeFromNib();
}

ZUVTestResultView::~ZUVTestResultView() = default;

void ZUVTestResultView::awakeFromNib()
{
    ZUVWrite::writeLog(QStringLiteral("进入TestResult界面"));

    ZUVButton *close = m_ui->closeButton;
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red")), ZUVControlStateNormal);
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red_hover")), ZUVControlStateHover);

    m_ui->backgroundView->setZuv_backgroundColor(Qt::white);
    m_ui->titleView->setZuv_backgroundColor(ZUVColor::colorWithR(11, 191, 173, 1));

    ZUVButton *result = m_ui->resultButton;
    result->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_button_result_nor")), ZUVControlStateNormal);
    result->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_button_result_high")), ZUVControlStateHover);
    result->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_button_result_press")), ZUVControlStatePressed);
    result->setZuv_titleFont(systemFont(14));
    result->zuv_setTitleColor(green(), ZUVControlStateNormal);

    // Both buttons act on mouse-up and report to this view, which then decides what to tell the
    // delegate.
    close->zuv_addTarget(this, &ZUVTestResultView::didTapClose, ZUVControlEventMouseUp);
    result->zuv_addTarget(this, &ZUVTestResultView::didTapResult, ZUVControlEventMouseUp);
}

const QStringList &ZUVTestResultView::resultTitles()
{
    // Indexed by SegmentCode: 0 untested, 1 failed, 2 passed; resultColors() is parallel, grey,
    // red, green.
    static const QStringList titles {QStringLiteral("(未检测)"), QStringLiteral("(异常)"), QStringLiteral("(正常)")};
    return titles;
}

const QList<QColor> &ZUVTestResultView::resultColors()
{
    static const QList<QColor> colors {grey(), red(), green()};
    return colors;
}

const QStringList &ZUVTestResultView::resultNetworkTitles()
{
    // Seven entries indexed by network quality 0 to 6, with 0 the unknown row; rows 1 and 2 share
    // a word, as do rows 5 and 6.
    static const QStringList titles {QStringLiteral("(未知)"), QStringLiteral("(极好)"), QStringLiteral("(极好)"),
        QStringLiteral("(良好)"), QStringLiteral("(不好)"), QStringLiteral("(很不好)"), QStringLiteral("(很不好)")};
    return titles;
}

const QList<QColor> &ZUVTestResultView::resultNetworkColors()
{
    // Parallel to the titles: grey for unknown, green for qualities 1 to 3, red for 4 to 6.
    static const QList<QColor> colors {grey(), green(), green(), green(), red(), red(), red()};
    return colors;
}

const QStringList &ZUVTestResultView::resultNetworkDescribes()
{
    // These locals only feed the static list on its first build; later calls make and discard
    // them.
    const QString excellent = QStringLiteral("网络质量极好，沟通没有问题");
    const QString veryBad = QStringLiteral("网络质量非常差，建议更换到网络质量好的环境上课");
    static const QStringList describes {QStringLiteral("未检测到网络，网络质量未知"), excellent, excellent,
        QStringLiteral("网络质量良好，沟通没有问题"), QStringLiteral("网络质量不好，沟通可能会不顺畅"), veryBad,
        veryBad};
    return describes;
}

int ZUVTestResultView::segmentRow(int code)
{
    // Example: code 2 shows row 2; 3 or -1 falls outside the three-row table and shows row 0,
    // untested.
    return code >= 0 && code < resultTitles().size() ? code : Untested;
}

int ZUVTestResultView::networkRow(int quality)
{
    // Example: quality 6 shows row 6; 7 or -1 shows row 0, unknown.
    return quality >= 0 && quality < resultNetworkTitles().size() ? quality : 0;
}

void ZUVTestResultView::setData(const QVariantMap &data)
{
    m_data = data;
    // The whole record is logged as indented JSON before any control changes.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Indented);
    ZUVWrite::writeLog(QStringLiteral("TestResult界面  结果: %1").arg(QString::fromUtf8(json)));
    // A missing or non-boolean value reads false, so the page shows the error image and the retest
    // title.
    m_result = data.value(QStringLiteral("Test_Results")).toBool();

    if (m_result) {
        m_ui->resultImageView->setZuv_image(ZUVImages::pixmap(QStringLiteral("home_test_result_success")));
        m_ui->resultLabel->setText(QStringLiteral("当前没有任何问题，可以继续上课"));
        m_ui->resultButton->zuv_setTitle(QStringLiteral("好的，返回上课"), ZUVControlStateNormal);
    } else {
        m_ui->resultImageView->setZuv_image(ZUVImages::pixmap(QStringLiteral("home_test_result_error")));
        m_ui->resultLabel->setText(QStringLiteral("存在以下问题，可能会影响上课"));
        m_ui->resultButton->zuv_setTitle(QStringLiteral("已解决，重新检查"), ZUVControlStateNormal);
    }

    // Each segment line is filled from its own record alone, regardless of m_result, so a passing
    // flag can sit beside failed segments.
    showSegment(QStringLiteral("Test_Voice"), m_ui->voiceLabel, m_ui->voiceResultLabel);
    showSegment(QStringLiteral("Test_Microphone"), m_ui->micLabel, m_ui->micResultLabel);
    showSegment(QStringLiteral("Test_Camera"), m_ui->cameraLabel, m_ui->cameraResultLabel);
    showNetwork();
}

void ZUVTestResultView::showSegment(const QString &key, QLabel *statusLabel, QLabel *describeLabel)
{
    const QVariantMap segment = segmentRecord(m_data, key);
    // A missing code reads 0, which shows as untested.
    const int row = segmentRow(segment.value(kSegmentResultKey).toInt());
    showText(statusLabel, resultTitles().at(row), resultColors().at(row));
    // The record's own description text is shown unchanged, or empty when absent.
    describeLabel->setText(segment.value(kDescribeKey).toString());
}

void ZUVTestResultView::showNetwork()
{
    // The network record's own describe text is not shown: the quality picks the description.
    const int row = networkRow(segmentRecord(m_data, QStringLiteral("Test_Network")).value(kSegmentResultKey).toInt());
    // Example: quality 4 shows its word in red with the fourth-row description; quality 9 falls
    // back to row 0.
    showText(m_ui->networkLabel, resultNetworkTitles().at(row), resultNetworkColors().at(row));
    m_ui->networkResultLabel->setText(resultNetworkDescribes().at(row));
}

ZUVTestResultViewDelegate *ZUVTestResultView::delegate() const
{
    return m_delegate.get();
}

void ZUVTestResultView::setDelegate(ZUVTestResultViewDelegate *delegate)
{
    m_delegate.set(delegate);
}

void ZUVTestResultView::didTapResult(ZUVButton *sender)
{
    ZUVWrite::writeLog(QStringLiteral("TestResult界面  didTap Result"));
    // With no delegate set, or one already destroyed, the button does nothing.
    ZUVTestResultViewDelegate *target = delegate();
    if (!target)
        return;
    // The title set in setData() follows the same flag, so the button does what its label says:
    // success when true, retest when false.
    if (m_result)
        target->testResultViewDidTapTestSuccess(this, sender);
    else
        target->testResultViewDidTapRetest(this, sender);
}

void ZUVTestResultView::didTapClose(ZUVButton *sender)
{
    Q_UNUSED(sender);
    ZUVWrite::writeLog(QStringLiteral("TestResult界面  didTap Close"));
    // Posted with no object and a userInfo holding the boolean outcome under "result".
    ZUVNotificationCenter::defaultCenter().post(QStringLiteral("RequestNotificationDeviceTestResult"), QVariant(),
        QVariantMap {{QStringLiteral("result"), m_result}});
    // Closing the window also ends the modal session its opener runs.
    if (QWidget *target = window(); target && target != this)
        target->close();
}

ZUVView *ZUVTestResultView::backgroundView() const
{
    // These getters hand out controls owned by the widget tree set up through m_ui; the pointers
    // stay valid while this view lives.
    return m_ui->backgroundView;
}

ZUVView *ZUVTestResultView::titleView() const
{
    return m_ui->titleView;
}

ZUVButton *ZUVTestResultView::closeButton() const
{
    return m_ui->closeButton;
}

ZUVButton *ZUVTestResultView::resultButton() const
{
    return m_ui->resultButton;
}

ZUVImageView *ZUVTestResultView::resultImageView() const
{
    return m_ui->resultImageView;
}

QLabel *ZUVTestResultView::resultLabel() const
{
    return m_ui->resultLabel;
}

QLabel *ZUVTestResultView::voiceLabel() const
{
    return m_ui->voiceLabel;
}

QLabel *ZUVTestResultView::micLabel() const
{
    return m_ui->micLabel;
}

QLabel *ZUVTestResultView::cameraLabel() const
{
    return m_ui->cameraLabel;
}

QLabel *ZUVTestResultView::networkLabel() const
{
    return m_ui->networkLabel;
}

QLabel *ZUVTestResultView::voiceResultLabel() const
{
    return m_ui->voiceResultLabel;
}

QLabel *ZUVTestResultView::micResultLabel() const
{
    return m_ui->micResultLabel;
}

QLabel *ZUVTestResultView::cameraResultLabel() const
{
    return m_ui->cameraResultLabel;
}

QLabel *ZUVTestResultView::networkResultLabel() const
{
    return m_ui->networkResultLabel;
}
