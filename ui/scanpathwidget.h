#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QPaintEvent;
class ScanPath;

namespace Ui {
class scanPathWidget;
}

// Edits one watched folder inside the setup dialog: its paths, preset,
// names, MP3 and mono options and the local processing choices. Every
// processing choice is a button whose dynamic property "arg" holds the exact
// argument line it stands for, so saving composes the pre- and
// post-processing argument texts from the checked buttons and loading parses
// them back. The panel paints itself as a framed gradient.
class scanPathWidget : public QWidget
{
    Q_OBJECT

public:
    explicit scanPathWidget(QWidget *parent = nullptr);
    ~scanPathWidget() override;

    // Fills the preset combo with the entries ("<id>: <name>"), in order.
    void setPresets(const std::vector<std::string> &presets);
    // Shows the folder; remembers its id as spcID.
    void loadScanPath(const ScanPath &scanPath);
    // Writes every edited field (and id = spcID) into scanPath; the scanned
    // files are left alone.
    void saveScanPath(ScanPath &scanPath) const;

    // Number given by the owner, reported with delete_clicked.
    int widgetID = 0;
    // id of the ScanPath shown.
    int spcID = 0;

Q_SIGNALS:
    void delete_clicked(scanPathWidget *sender, int widgetID, int spcID);

public Q_SLOTS:
    void browseOutput_clicked();
    void browseWatchedFolder_clicked();
    void btnDelete_clicked();
    // The Video-Normalise boxes count only under "Custom settings".
    void onVideoNormRadioToggled(bool checked);
    // "Delete file after submission" belongs to "Create a file with NR suffix".
    void handleCreateWSuffixToggled(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    // The folder chooser, separate so that tests can answer it. An empty
    // text means the user cancelled.
    virtual QString chooseFolder(const QString &title, const QString &startFolder);

private:
    QString noiseReductionLine() const;
    QString postProcessingText() const;
    void loadPostProcessing(const QString &text);
    void loadPreProcessing(const QString &text);
    // "Save to:" shows the output folder, or the watched folder when none is set.
    void showOutputFolder();

    std::unique_ptr<Ui::scanPathWidget> m_form;
    std::vector<std::string> m_presets;
    std::string m_storedPreset;
    // Empty: none, results go next to their source.
    QString m_outputFolder;
    // Option buttons in display order.
    std::vector<QAbstractButton *> m_postNormaliseBoxes;
    std::vector<QAbstractButton *> m_videoNormaliseBoxes;
    std::vector<QAbstractButton *> m_noiseReductionRadios;
    // The palette's Window colour at the last paint.
    int m_red = 0;
    int m_green = 0;
    int m_blue = 0;
};
