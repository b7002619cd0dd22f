#pragma once

#include <QMainWindow>

class Settings;

// The client's top-level window until the full main window takes over:
// titled like the product, and saving the settings when it goes away, which
// is the one moment settings.xml is written.
class PlainMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit PlainMainWindow(Settings &settings, QWidget *parent = nullptr);
    ~PlainMainWindow() override;

private:
    Settings &m_settings;
};
