#pragma once

#include "kit/ZUVWeakDelegate.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QLabel;
class ZUVButton;
class ZUVImageView;
class ZUVTestResultViewDelegate;
class ZUVView;

namespace Ui {
class ZUVTestResultView;
}

// The last page of the device test: the outcome of a run, one line per item (speaker,
// microphone, camera, network) with a coloured status word and a description, and one button
// whose meaning follows the outcome. Its close button reports the outcome through
// "RequestNotificationDeviceTestResult" and closes the window.
//
// Built from its interface file by the constructor. The record (a dictionary of nested
// dictionaries) is read defensively: missing entries read as untested, and codes outside the
// tables show the untested (segments) or unknown (network) row.
class ZUVTestResultView : public QWidget
{
    Q_OBJECT
public:
    // Codes of a segment record's "Test_Segment_Result".
    enum SegmentCode { Untested = 0, Failed = 1, Passed = 2 };

    explicit ZUVTestResultView(QWidget *parent = nullptr);
    ~ZUVTestResultView() override;

    // Fills the page from a run's result record, replacing all it showed.
    QVariantMap data() const { return m_data; }
    void setData(const QVariantMap &data);
    // The record's "Test_Results" read as a boolean.
    bool result() const { return m_result; }

    // Held weakly.
    ZUVTestResultViewDelegate *delegate() const;
    void setDelegate(ZUVTestResultViewDelegate *delegate);

    // The tables: status words and colours by segment code (0..2), and status words, colours and
    // descriptions by network quality (0..6). Built on first use.
    static const QStringList &resultTitles();
    static const QList<QColor> &resultColors();
    static const QStringList &resultNetworkTitles();
    static const QList<QColor> &resultNetworkColors();
    static const QStringList &resultNetworkDescribes();
    // The table row a code shows: the code itself inside the table, else the first row
    // (untested, or unknown network).
    static int segmentRow(int code);
    static int networkRow(int quality);

    // The actions of the two buttons.
    void didTapResult(ZUVButton *sender);
    void didTapClose(ZUVButton *sender);

    // The controls of the interface file; they live with the view.
    ZUVView *backgroundView() const;
    ZUVView *titleView() const;
    ZUVButton *closeButton() const;
    ZUVButton *resultButton() const;
    ZUVImageView *resultImageView() const;
    QLabel *resultLabel() const;
    QLabel *voiceLabel() const;
    QLabel *micLabel() const;
    QLabel *cameraLabel() const;
    QLabel *networkLabel() const;
    QLabel *voiceResultLabel() const;
    QLabel *micResultLabel() const;
    QLabel *cameraResultLabel() const;
    QLabel *networkResultLabel() const;

private:
    void awakeFromNib();
    void showSegment(const QString &key, QLabel *statusLabel, QLabel *describeLabel);
    void showNetwork();

    std::unique_ptr<Ui::ZUVTestResultView> m_ui;
    QVariantMap m_data;
    bool m_result = false;
    ZUVWeakDelegate<ZUVTestResultViewDelegate> m_delegate;
};
