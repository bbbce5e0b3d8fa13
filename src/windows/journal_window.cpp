/*
 * Builds the journal window and keeps its widgets in step with one JournalModel. Picking a date or
 * a store only changes what the model shows; the model's dayRead signal then leads to showDayRead,
 * which refills the notice, store list, totals, column widths and hint from the model. Saving
 * takes its day, rows and store from the same model, so the workbook follows the picks. Size is
 * settled in the constructor, position at the first show beside a visible anchor.
 */
#include "windows/journal_window.h"

#include "base/platform.h"
#include "journal/day_workbook.h"
#include "windows/journal_model.h"
#include "windows/placement.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace windows {

using namespace journal;

namespace {

// Plain text keeps a reason or store ID containing "<" from being read as markup. Word wrap is on
// by default; the short captions beside the pickers turn it off.
QLabel* plain_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

JournalWindow::JournalWindow(Journal* journal, base::Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_model(new JournalModel(journal, this))
    , m_journal(journal) {
    setWindowTitle(QStringLiteral("적립·사용 기록"));
    auto* layout = new QVBoxLayout(this);

    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("menu"));
    QMenu* file = menu->addMenu(QStringLiteral("파일(&F)"));
    QAction* save = file->addAction(QStringLiteral("엑셀 파일(.xlsx)로 저장…"));
    save->setObjectName(QStringLiteral("saveWorkbook"));
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, &JournalWindow::askWhereToSave);
    layout->setMenuBar(menu);

    m_notice = plain_label(this, "notice");
    m_notice->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(m_notice);

    auto* top = new QHBoxLayout;
    m_totals = plain_label(this, "totals");
    top->addWidget(m_totals, 1);
    auto* pick_label = plain_label(this, "pickLabel");
    pick_label->setText(QStringLiteral("날짜"));
    pick_label->setWordWrap(false);
    top->addWidget(pick_label);
    m_picker = new QDateEdit(this);
    m_picker->setObjectName(QStringLiteral("date"));
    m_picker->setCalendarPopup(true);
    m_picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    top->addWidget(m_picker);
    auto* store_label = plain_label(this, "storeLabel");
    store_label->setText(QStringLiteral("매장"));
    store_label->setWordWrap(false);
    top->addWidget(store_label);
    m_store = new QComboBox(this);
    m_store->setObjectName(QStringLiteral("store"));
    // The items are rebuilt after each reading, so the box has to follow the widest current entry,
    // not the one at its first show.
    m_store->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(m_store);
    layout->addLayout(top);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("rows"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // 내용 wraps within the width the other columns leave it, rather than running off to the side.
    m_table->setWordWrap(true);
    m_table->setTextElideMode(Qt::ElideNone);
    layout->addWidget(m_table, 1);

    m_site_hint = plain_label(this, "siteHint");
    m_site_hint->setText(QStringLiteral("'확인 필요'인 포인트 사용과 쿠폰 사용은 매장 관리자 사이트에서 "
                                        "적용되었는지 확인해 주세요."));
    layout->addWidget(m_site_hint);

    resize(900, 480);
    // Connected before the first show_day, so that a dayRead raised by that reading already fills
    // the widgets.
    connect(m_model, &JournalModel::dayRead, this, &JournalWindow::showDayRead);
    const QDate today = local_day(base::now(clock));
    // Set before dateChanged is connected, so this does not itself start a reading; the explicit
    // show_day below does.
    m_picker->setDate(today);
    show_day(today);
    connect(m_picker, &QDateEdit::dateChanged, this, &JournalWindow::show_day);
    // activated comes only from a user's choice. showDayRead clears and refills this box, and a
    // signal for index changes made in code would call pickStore in the middle of that.
    connect(m_store, &QComboBox::activated, this, &JournalWindow::pickStore);
    fitWidth();
}

// Wide enough for every column with 내용 at a readable width (it wraps beyond it), never wider than
// the screen; the placement beside the keypad may narrow it further.
void JournalWindow::fitWidth() {
    const QHeaderView* header = m_table->horizontalHeader();
    int columns = 0;
    for (int c = 0; c < JournalModel::DetailColumn; ++c)
        columns += header->sectionSize(c);
    // Together with the min below this holds the detail column between 260 and 360: a section of
    // 120 counts as 260, one of 300 as 300, one of 500 as 360.
    const int detail = std::max(header->sectionSize(JournalModel::DetailColumn), 260);
    // The scroll bar's width is reserved even while it is hidden, so its appearance on a long day
    // does not take room from the columns.
    const int frame = m_table->frameWidth() * 2 + m_table->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    int width = columns + std::min(detail, 360) + frame + margins.left() + margins.right();
    if (const QScreen* on = screen())
        width = std::min(width, on->availableGeometry().width());
    // The minimum is applied after the screen limit, so it wins where the two conflict.
    resize(std::max(width, minimumSizeHint().width()), height());
}

QDate JournalWindow::shown_day() const {
    return m_model->day();
}

void JournalWindow::show_day(const QDate& day) {
    // Callers other than the picker must move it too. The dateChanged this raises re-enters the
    // slot, which then finds the dates equal and leaves the picker alone.
    if (m_picker->date() != day)
        m_picker->setDate(day);
    m_model->show_day(day);
}

// Placed at the first show rather than before it: the window has its size by now and is not yet
// mapped, so the window manager maps it where it belongs instead of moving it after.
void JournalWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a restore from minimized, and must
    // not move the window. Without a visible anchor m_placed stays false, so a later show can
    // still place it.
    if (m_placed || event->spontaneous() || !m_anchor || !m_anchor->isVisible())
        return;
    m_placed = true;
    const QScreen* screen = m_anchor->screen();
    if (!screen)
        return;
    const QRect anchorFrame = m_anchor->frameGeometry();
    const QRect anchorClient = m_anchor->geometry();
    const QRect available = screen->availableGeometry();
    // Narrower where the keypad leaves less room (the table scrolls), never larger than the screen.
    const QSize frameExtra(anchorFrame.width() - anchorClient.width(),
                           anchorFrame.height() - anchorClient.height());
    // fit_beside works on outer sizes, while size() is the client area. The anchor's frame stands
    // in for this window's own: with 8 by 30 of frame, 900x480 goes in as 908x510 and the 8x30
    // comes off the result.
    const QSize fitting = windows::fit_beside(anchorFrame, size() + frameExtra, available,
                                              minimumSizeHint().width() + frameExtra.width()) -
                          frameExtra;
    setGeometry(windows::place_client_beside(anchorFrame, anchorClient, fitting, available));
}

void JournalWindow::showDayRead() {
    if (!m_journal || !m_journal->available()) {
        QString text = QStringLiteral("적립·사용 기록을 남길 수 없습니다. 적립과 사용은 그대로 됩니다.");
        if (m_journal && !m_journal->reason().empty())
            text += QStringLiteral("\n") + QString::fromStdString(m_journal->reason());
        m_notice->setText(text);
        m_notice->show();
    } else {
        // This also clears a failure message left by saveWorkbook, as both share the one label.
        m_notice->hide();
    }
    // The stores of the day to pick from; the one picked stays picked.
    const QStringList names = m_model->stores();
    const std::optional<QString> picked = m_model->shown_store();
    m_store->clear();
    m_store->addItem(QStringLiteral("모든 매장"));
    // The item's data keeps the raw ID, since the text shown for an empty one is only a caption.
    for (const QString& name : names)
        m_store->addItem(name.isEmpty() ? QStringLiteral("(매장 없음)") : name, name);
    // A picked store with no rows on the new day is still listed, so the box keeps naming the
    // filter in force.
    if (picked && !names.contains(*picked))
        m_store->addItem(picked->isEmpty() ? QStringLiteral("(매장 없음)") : *picked, *picked);
    m_store->setCurrentIndex(picked ? m_store->findData(*picked) : 0);

    m_totals->setText(m_model->totals_text());
    QHeaderView* header = m_table->horizontalHeader();
    m_table->resizeColumnsToContents();
    // The detail column takes what is left and wraps: no column runs off to the side.
    const int others = [&] {
        int sum = 0;
        for (int c = 0; c < JournalModel::DetailColumn; ++c)
            sum += header->sectionSize(c);
        return sum;
    }();
    // With a viewport of 880 and 700 taken by the others, the detail column is given 180; with 800
    // taken, the floor of 160 applies.
    header->resizeSection(JournalModel::DetailColumn, std::max(160, m_table->viewport()->width() - others));
    header->setStretchLastSection(true);
    // Must follow the column widths, because the height of wrapped text depends on them.
    m_table->resizeRowsToContents();
    m_site_hint->setVisible(m_model->open_use());
}

void JournalWindow::pickStore() {
    const QVariant data = m_store->currentData();
    // Index 0 is the entry for all stores and -1 means no selection; both give nullopt. The entry
    // for rows without a store gives an empty string, which is a filter of its own.
    m_model->show_store(m_store->currentIndex() <= 0 ? std::nullopt
                                                     : std::optional<QString>(data.toString()));
}

void JournalWindow::askWhereToSave() {
    // For 2024-05-01 and store "a/b" the suggested name ends in "2024-05-01-a_b.xlsx". With all
    // stores, or the empty one, the store part is left out.
    QString name = QStringLiteral("적립사용기록-") + m_model->day().toString(QStringLiteral("yyyy-MM-dd"));
    if (const auto store = m_model->shown_store(); store && !store->isEmpty())
        name += QStringLiteral("-") + *store;
    // The login ID becomes part of a file name: nothing in it may lead to another folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("엑셀 파일로 저장"), QDir::current().filePath(name + QStringLiteral(".xlsx")),
        QStringLiteral("Excel 통합 문서 (*.xlsx)"));
    // An empty name means the dialog was cancelled.
    if (!file.isEmpty())
        saveWorkbook(file);
}

bool JournalWindow::saveWorkbook(const QString& file) {
    std::optional<std::string> store;
    if (const auto shown = m_model->shown_store())
        store = shown->toStdString();
    // day_rows() holds the whole day whatever store is picked, so the pick is passed separately.
    // The char8_t cast makes the path read the bytes as UTF-8 instead of the platform's narrow
    // encoding, which matters for Korean names. An empty result means success.
    const std::string failure = write_day_workbook(
        std::filesystem::path(reinterpret_cast<const char8_t*>(file.toUtf8().constData())),
        m_model->day_rows(), m_model->day().toString(QStringLiteral("yyyy-MM-dd")).toStdString(), store);
    if (failure.empty())
        return true;
    m_notice->setText(QStringLiteral("엑셀 파일을 만들지 못했습니다: ") + QString::fromStdString(failure));
    m_notice->show();
    return false;
}

} // namespace windows
