#ifndef LOADINGVIEW_H
#define LOADINGVIEW_H

#include <QGraphicsView>

#include <memory>

struct LoadingViewPrivate;

// Translucent cover over its parent with a turning spinner and a caption.
// In ResumePromptMode it first asks the user to resume and only spins after
// the button was clicked.
class LoadingView : public QGraphicsView
{
    Q_OBJECT

public:
    enum Mode {
        SpinnerMode = 0,
        ResumePromptMode = 1,
    };

    explicit LoadingView(int mode = SpinnerMode, QWidget *parent = nullptr);
    ~LoadingView() override;

    void showLoading();
    void stopLoading();
    void start();
    void setMessage(const QString &text);

signals:
    void confirmRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void updateLayout();
    void onSpinTimer();
    void onResumeClicked();

    std::unique_ptr<LoadingViewPrivate> m_d;
};

#endif // LOADINGVIEW_H
