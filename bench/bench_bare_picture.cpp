// The yardstick of the launcher's start: a bare Qt Widgets program that
// shows one 1001 x 670 picture and prints ":bench: first paint" after its
// first paint while visible.
//   bench_bare_picture <picture file>
#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <cstdio>

namespace {

class Picture final : public QLabel {
protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (!m_painted && isVisible()) {
            m_painted = true;
            std::fputs(":bench: first paint\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    Picture picture;
    picture.setPixmap(QPixmap(QString::fromLocal8Bit(argv[1])));
    picture.resize(1001, 670);
    picture.show();
    return QApplication::exec();
}
