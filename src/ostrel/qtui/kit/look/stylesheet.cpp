/*
 * Turns one theme table into the two inputs a Qt application takes its look from: a style sheet
 * text and a QPalette. stylesheet() copies the table's tokens into a map, adds values derived from
 * them or picked by theme, has the SVG pictures made, and passes the map to fill(), which puts
 * values in place of the fields of BASE_QSS. For a night table it then fills AURA_QSS from a
 * second, smaller map and appends it, so the night rules win over base rules of the same weight.
 * palette() works apart from this and reads just the tokens written as "#" colours. A name without
 * a value ends either function with an exception instead of a half-filled result.
 */
#include "ostrel/qtui/kit/look/stylesheet.hpp"

#include <QColor>
#include <QString>
#include <map>
#include <stdexcept>

#include "ostrel/qtui/kit/look/picture_folder.hpp"

namespace ostrel::qtui::theme {

namespace {

// The base sheet. @{name} is a token of the table or a value stylesheet() derives; the rules'
// order is part of the look (later rules win).
constexpr std::string_view BASE_QSS = R"(
* { font-family: "@{font}"; color: @{text}; }
QMainWindow, QDialog { background: @{page}; }
QWidget#PageBody, QScrollArea#Page, QScrollArea#Page > QWidget#qt_scrollarea_viewport > QWidget { background: @{body_bg}; }
QToolTip { background: @{card}; color: @{text}; border: 1px solid @{border}; padding: 6px 8px; border-radius: 8px; }
QLabel { background: transparent; font-size: 14px; }
QFrame#Header { background: @{header}; border: none; border-bottom: 1px solid @{header_b}; }
QLabel#AppName { font-size: 16px; font-weight: 800; }
QPushButton[kind="tab"] { background: transparent; border: none; border-bottom: 2px solid transparent; color: @{tab}; font-size: 14px; font-weight: 600; padding: 0px; min-height: 58px; }
QPushButton[kind="tab"]:hover { color: @{text}; }
QPushButton[kind="tab"]:checked { color: @{text}; font-weight: 700; border-bottom: 2px solid transparent; }
QPushButton[kind="round"] { background: @{btn}; border: 1px solid @{header_b}; border-radius: 17px; min-width: 32px; max-width: 32px; min-height: 32px; max-height: 32px; padding: 0px; font-size: 13px; font-weight: 700; color: @{text}; }
QPushButton[kind="round"]:hover { background: @{btn_hover}; }
QLabel[role="h1"] { font-size: @{h1_size}; font-weight: 800; }
QLabel[role="stageH1"] { font-size: 44px; font-weight: 800; color: @{stage_h1_color}; }
QLabel[role="stageSub"] { font-size: 16px; color: @{stage_sub_color}; }
QLabel[role="stageKicker"] { font-size: 12px; font-weight: 800; color: @{stage_kicker_color}; }
QLabel#InfoDot { font-size: 11px; font-weight: 800; color: @{muted}; border: 1.5px solid @{input_border}; border-radius: 9px; background: @{glass_sub}; }
QLabel#InfoDot:hover { color: @{text}; border-color: @{accent_hi}; }
QLabel#Bubble { font-size: 14px; font-weight: 800; color: @{text}; padding: 5px 12px; border-radius: 13px; background: @{glass_sub}; border: 1px solid @{glass_b}; }
QLabel#SaveMsg { font-size: 14px; font-weight: 700; }
QLabel#SaveMsg[tone="warn"] { color: @{warn_fg}; }
QLabel#SaveDot { font-size: 12px; color: @{gold}; }
QLabel[role="section"] { font-size: 12px; font-weight: 800; color: @{kicker}; }
QLabel[role="setting"] { font-size: 15px; font-weight: 700; }
QLabel[role="hint"] { font-size: 13px; color: @{muted}; }
QSlider#Big { min-height: 30px; }
QSlider#Big::groove:horizontal { height: 8px; background: @{track}; border-radius: 4px; }
QSlider#Big::sub-page:horizontal { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #6D5BFF, stop:1 #FF8FB1); border-radius: 4px; }
QSlider#Big::handle:horizontal { width: 22px; height: 22px; margin: -8px 0; border-radius: 11px; background: #FFFFFF; border: 3px solid #7A6BFF; }
QSlider#Big::handle:horizontal:hover { border-color: #FF8FB1; }
QLabel[role="stageTitle"] { font-size: 52px; font-weight: 800; color: #FFFFFF; }
QLabel[role="stageLine"] { font-size: 16px; color: #DCD6F5; }
QLabel[role="kicker"] { font-size: 12px; font-weight: 800; color: @{kicker}; }
QLabel[role="setupH1"] { font-size: 28px; font-weight: 800; }
QLabel[role="subtitle"] { font-size: 15px; color: @{muted}; }
QLabel[role="cardTitle"] { font-size: 17px; font-weight: 800; }
QLabel[role="statLabel"] { font-size: 12px; font-weight: 700; color: @{muted}; }
QLabel[role="statValue"] { font-size: 34px; font-weight: 800; }
QLabel[role="note"] { font-size: 13px; font-weight: 600; color: @{muted}; }
QLabel[role="note"][tone="warn"] { color: @{warn_fg}; }
QLabel[role="note"][tone="ok"] { color: @{ok_fg}; }
QLabel[role="strong"] { font-size: 14px; font-weight: 700; }
QLabel[role="name"] { font-size: 14px; font-weight: 600; }
QLabel[role="muted"] { font-size: 13px; color: @{muted}; }
QLabel[role="muted14"] { font-size: 14px; color: @{muted}; }
QLabel[role="small"] { font-size: 12px; color: @{muted}; }
QLabel[role="worldName"] { font-size: 20px; font-weight: 800; }
QLabel[role="giftName"] { font-size: 22px; font-weight: 800; }
QLabel[role="rowName"] { font-size: 15px; font-weight: 700; }
QLabel[role="field"] { font-size: 13px; font-weight: 600; color: @{muted}; }
QLabel[role="error"] { font-size: 13px; font-weight: 600; color: @{warn_fg}; }
QLabel[role="link"] { font-size: 14px; color: @{lilac}; }
QLabel[role="link"] a { color: @{lilac}; }
QLabel[pill] { font-size: 12px; font-weight: 700; padding: 3px 9px; border-radius: 11px; }
QLabel[pill="ok"] { background: @{ok_bg}; color: @{ok_fg}; }
QLabel[pill="warn"] { background: @{warn_bg}; color: @{warn_fg}; }
QLabel[pill="muted"] { background: @{btn}; color: @{muted}; }
QLabel[pill="accent"] { background: @{selected}; color: @{action}; }
QLabel[pill="gold"] { background: @{gold_hi}; color: @{gold_ink}; }
QLabel[pill][big="1"] { padding: 5px 10px; border-radius: 13px; }
QFrame#Card, QFrame#Tile { background: @{glass}; border: 1px solid @{glass_b}; border-radius: 18px; }
QFrame#WarnCard { background: @{warn_card_bg}; border: 1px solid @{warn_card_border}; border-radius: 18px; }
QFrame#Subtle { background: @{glass_sub}; border: none; border-radius: 12px; }
QFrame#PoolRow { background: transparent; border: 1px solid @{glass_b}; border-radius: 12px; }
QFrame#Toolbar { background: transparent; border: none; border-bottom: 1px solid @{glass_b}; }
QFrame#Divider { background: @{glass_b}; border: none; min-height: 1px; max-height: 1px; }
QFrame#Segmented { background: transparent; border: none; }
QFrame#SetupCard { background: @{card}; border: 1px solid @{border}; border-radius: 18px; }
QFrame#Preview { border: none; border-radius: 12px; }
QPushButton { background: @{btn}; color: @{text}; border: 1px solid @{btn_b}; border-radius: 10px; min-height: 42px; padding: 0px 18px; font-size: 14px; font-weight: 700; }
QPushButton:hover { background: @{btn_hover}; }
QPushButton:disabled { color: @{btn_off_fg}; background: @{glass_sub}; border-color: @{glass_b}; }
QPushButton[kind="primary"], QDialog QPushButton:default { background: @{primary}; color: @{on_accent}; border: 1px solid @{primary_border}; font-weight: 800; padding: 0px 20px; }
QPushButton[kind="primary"]:hover, QDialog QPushButton:default:hover { background: @{primary_hover}; border-color: @{accent_hover}; }
QPushButton[kind="primary"]:disabled { background: @{primary_off}; border-color: @{primary_off}; color: @{primary_off_fg}; }
QPushButton[kind="gold"] { background: @{gold_gradient}; color: @{gold_ink}; border: 1px solid @{gold}; font-weight: 800; padding: 0px 20px; }
QPushButton[kind="gold"]:hover { background: @{gold_hi}; }
QPushButton[btnSize="big"] { min-height: 50px; font-size: 16px; }
QPushButton[btnSize="small"] { min-height: 32px; padding: 0px 12px; font-size: 13px; border-radius: 8px; }
QPushButton[kind="primary"][btnSize="small"] { padding: 0px 12px; }
QPushButton[kind="seg"] { background: transparent; border: none; border-radius: 7px; min-height: 34px; padding: 0px 14px; color: @{muted}; font-size: 13px; font-weight: 600; }
QPushButton[kind="seg"]:hover { color: @{text}; }
QPushButton[kind="seg"]:checked { background: @{seg_on}; color: @{text}; font-weight: 700; }
QPushButton[kind="step"] { background: @{card}; color: @{muted}; border: 1px solid @{border}; border-radius: 14px; min-height: 26px; padding: 0px 12px; font-size: 12px; font-weight: 700; }
QPushButton[kind="step"][current="1"] { background: @{accent}; color: @{on_accent}; border-color: @{accent}; }
QPushButton[kind="step"][done="1"] { color: @{ok_fg}; }
QPushButton[kind="modepick"] { background: @{btn}; border: 1px solid @{modepick_border}; border-radius: 10px; min-height: 38px; padding: 0px; color: transparent; }
QPushButton[kind="modepick"]:hover { background: @{btn_hover}; }
QPushButton[kind="moderow"] { background: transparent; border: none; min-height: 56px; padding: 0px; }
QFrame#ModeMenu { background: @{card}; border: 1px solid @{border}; border-radius: 14px; }
QPushButton[kind="link"] { background: transparent; border: none; color: @{lilac}; padding: 0px; min-height: 20px; font-size: 13px; font-weight: 600; text-align: left; }
QPushButton[kind="link"]:hover { text-decoration: underline; }
QLineEdit, QComboBox, QPlainTextEdit, QTextEdit { background: @{glass_in}; color: @{text}; border: 1px solid @{field_border}; border-radius: 10px; padding: 0px 12px; font-size: 14px; selection-background-color: @{accent}; selection-color: @{on_accent}; }
QLineEdit, QComboBox { min-height: 42px; }
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid @{accent_hi}; }
QLineEdit:disabled, QComboBox:disabled { color: @{muted}; background: @{glass_sub}; }
QLineEdit#Search { background: @{search_bg}; min-height: 40px; }
QPlainTextEdit#Log { padding: 10px; font-family: Consolas, "Cascadia Mono", monospace; font-size: 12px; border: none; background: @{log_bg}; }
QComboBox QLineEdit { border: none; padding: 0px; min-height: 0px; background: transparent; }
QComboBox::drop-down { border: none; width: 30px; }
QComboBox::down-arrow { image: url("@{arrow}"); width: 12px; height: 8px; }
QComboBox:hover { border: 1px solid @{muted}; }
QComboBox QAbstractItemView { background: @{card}; color: @{text}; border: 1px solid @{border}; border-radius: 10px; selection-background-color: @{selected}; selection-color: @{text}; outline: none; padding: 6px; }
QComboBox QAbstractItemView::item { min-height: 32px; padding: 0px 10px; border-radius: 7px; }
QComboBox QAbstractItemView::item:hover { background: @{subtle}; }
QComboBox QAbstractItemView::item:selected { background: @{selected}; color: @{text}; font-weight: 700; }
QCheckBox { font-size: 14px; spacing: 10px; background: transparent; }
QCheckBox::indicator { width: 36px; height: 22px; border: none; background: transparent; image: url("@{sw_off}"); }
QCheckBox::indicator:checked { image: url("@{sw_on}"); }
QCheckBox::indicator:disabled { image: url("@{sw_off_dis}"); }
QCheckBox::indicator:checked:disabled { image: url("@{sw_on_dis}"); }
QRadioButton { font-size: 14px; spacing: 10px; background: transparent; }
QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px; border: 2px solid @{muted}; background: @{glass_in}; }
QRadioButton::indicator:checked { border: 5px solid @{accent}; background: @{card}; }
QSlider { background: transparent; min-height: 26px; }
QSlider::groove:horizontal { height: 6px; background: @{track}; border-radius: 3px; }
QSlider::sub-page:horizontal { background: @{primary}; border-radius: 3px; }
QSlider::handle:horizontal { width: 16px; height: 16px; margin: -7px 0; border-radius: 10px; background: @{card}; border: 2px solid @{accent_hi}; }
QSlider::handle:horizontal:hover { background: @{accent}; }
QSlider::sub-page:horizontal:disabled { background: @{input_border}; }
QSlider::handle:horizontal:disabled { border-color: @{input_border}; }
QListView#GiftList { background: transparent; border: none; outline: none; }
QScrollArea { border: none; background: transparent; }
QWidget#EditorBody { background: @{editor_bg}; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @{scroll}; border-radius: 3px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: @{muted}; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @{scroll}; border-radius: 3px; min-width: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QMessageBox QLabel { font-size: 14px; })";

}  // namespace

// Restates base selectors with night values. For QLabel[role="h1"] the night base sheet gives 36px
// and this block 40px, so the heading gets 40px. Where weights differ, order does not matter:
// QLabel[pill][big="1"] stands above QLabel[pill] here, yet its padding of 6px 14px wins through
// its second attribute. Button radii are half the minimum height (42 and 21, 50 and 25, 32 and
// 16), so change the two together to keep the ends round. The header's extern declaration gives
// this const its external linkage, so that include must stay.
const std::string_view AURA_QSS = R"(
QLabel[role="h1"] { font-size: 40px; font-weight: 300; }
QLabel[role="stageH1"] { font-size: 46px; font-weight: 300; color: #FFFFFF; }
QLabel[role="stageTitle"] { font-size: 56px; font-weight: 300; color: #FFFFFF; }
QLabel[pill][big="1"] { padding: 6px 14px; border-radius: 12px; }
QLabel[role="stageSub"] { font-size: 16px; color: rgba(255,255,255,0.62); }
QLabel[role="setupH1"] { font-size: 32px; font-weight: 300; }
QLabel[role="kicker"] { font-size: 11px; font-weight: 600; color: rgba(255,255,255,0.62); }
QLabel[role="stageKicker"] { font-size: 11px; font-weight: 600; color: rgba(255,255,255,0.62); }
QLabel[role="cardTitle"] { font-size: 17px; font-weight: 600; }
QLabel[role="statLabel"] { font-size: 11px; font-weight: 600; color: rgba(255,255,255,0.62); }
QLabel[role="statValue"] { font-size: 36px; font-weight: 300; color: #FFFFFF; }
QLabel[role="giftName"] { font-size: 30px; font-weight: 300; }
QLabel[role="worldName"] { font-size: 22px; font-weight: 400; }
QLabel[role="rowName"] { font-size: 15px; font-weight: 500; }
QLabel[role="subtitle"], QLabel[role="muted14"] { color: rgba(255,255,255,0.66); }
QLabel[role="muted"], QLabel[role="small"], QLabel[role="field"], QLabel[role="note"] { color: rgba(255,255,255,0.62); }
QLabel[role="section"] { font-size: 11px; font-weight: 600; color: rgba(255,255,255,0.62); }
QLabel[role="setting"] { font-size: 15px; font-weight: 500; }
QFrame#Header { background: transparent; border: none; }
QPushButton[kind="tab"] { color: rgba(255,255,255,0.62); font-size: 14px; font-weight: 500; }
QPushButton[kind="tab"]:checked { color: #FFFFFF; font-weight: 600; }
QPushButton[kind="tab"]:hover, QPushButton[kind="tab"]:pressed { color: #FFFFFF; background: transparent; border: none; }
QPushButton[kind="round"] { background: rgba(255,255,255,0.05); border: 1px solid rgba(255,255,255,0.10); }
QFrame#Card { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(255,255,255,0.065), stop:1 rgba(255,255,255,0.028)); border: 1px solid rgba(255,255,255,0.075); border-top: 1px solid rgba(255,255,255,0.16); border-radius: 22px; }
QFrame#Subtle { background: rgba(255,255,255,0.03); border: none; border-radius: 16px; }
QFrame#Tile { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(255,255,255,0.075), stop:1 rgba(255,255,255,0.025)); border: 1px solid rgba(255,255,255,0.07); border-top: 1px solid rgba(255,255,255,0.17); border-radius: 20px; }
QFrame#PoolRow { background: rgba(255,255,255,0.025); border: 1px solid rgba(255,255,255,0.06); border-radius: 16px; }
QFrame#WarnCard { background: rgba(252,211,77,0.06); border: 1px solid rgba(252,211,77,0.22); border-radius: 22px; }
QFrame#Toolbar { border-bottom: 1px solid rgba(255,255,255,0.06); }
QFrame#Divider { background: rgba(255,255,255,0.06); }
QFrame#Segmented { background: transparent; border: none; }
QFrame#SetupCard { background: rgba(18,15,34,0.72); border: 1px solid rgba(255,255,255,0.08); border-radius: 24px; }
QToolTip { background: rgba(16,13,30,0.96); color: #F4F2FF; border: 1px solid rgba(255,255,255,0.12); border-radius: 12px; padding: 8px 10px; }
QPushButton { background: rgba(255,255,255,0.06); color: #F4F2FF; border: 1px solid rgba(255,255,255,0.12); border-radius: 21px; min-height: 42px; padding: 0px 20px; font-size: 14px; font-weight: 500; }
QPushButton:hover { background: rgba(255,255,255,0.11); border-color: rgba(255,255,255,0.22); }
QPushButton:pressed { background: rgba(255,255,255,0.16); }
QPushButton:disabled { color: rgba(255,255,255,0.35); background: rgba(255,255,255,0.025); border-color: rgba(255,255,255,0.06); }
QPushButton[kind="primary"], QDialog QPushButton:default { background: #FFFFFF; color: #0B0A10; border: none; font-weight: 600; padding: 0px 24px; }
QPushButton[kind="primary"]:hover, QDialog QPushButton:default:hover { background: #F1EEFF; }
QPushButton[kind="primary"]:pressed { background: #DDD7F5; }
QPushButton[kind="primary"]:disabled { background: rgba(255,255,255,0.06); color: rgba(255,255,255,0.5); border: 1px solid rgba(255,255,255,0.08); }
QPushButton[kind="gold"] { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #FFE9A8, stop:1 #FFC531); color: #2A1A00; border: none; font-weight: 600; }
QPushButton[kind="gold"]:hover { background: #FFE08A; }
QPushButton[btnSize="big"] { min-height: 50px; border-radius: 25px; font-size: 15px; }
QPushButton[btnSize="small"] { min-height: 32px; border-radius: 16px; padding: 0px 14px; font-size: 13px; }
QPushButton[kind="seg"] { background: transparent; border: none; border-radius: 15px; min-height: 32px; padding: 0px 16px; color: rgba(255,255,255,0.62); font-weight: 500; }
QPushButton[kind="seg"]:hover { color: #FFFFFF; background: transparent; }
QPushButton[kind="seg"]:checked { background: transparent; color: #FFFFFF; font-weight: 600; }
QPushButton[kind="link"] { color: rgba(255,255,255,0.62); font-weight: 500; }
QPushButton[kind="link"]:hover { color: #FFFFFF; text-decoration: none; }
QPushButton[kind="danger"] { background: transparent; border: none; color: rgba(255,255,255,0.62); padding: 0px 8px; }
QPushButton[kind="danger"]:hover { color: #F87171; background: transparent; }
QPushButton[kind="step"] { background: rgba(255,255,255,0.04); color: rgba(255,255,255,0.62); border: 1px solid rgba(255,255,255,0.08); border-radius: 15px; min-height: 30px; max-height: 30px; padding: 0px 14px; font-weight: 600; }
QPushButton[kind="step"]:hover { background: rgba(255,255,255,0.08); color: #FFFFFF; }
QPushButton[kind="step"][current="1"] { background: #FFFFFF; color: #0B0A10; border: 1px solid #FFFFFF; }
QPushButton[kind="step"][done="1"] { color: #6EE7B7; border-color: rgba(110,231,183,0.25); }
QLineEdit, QComboBox, QPlainTextEdit, QTextEdit { background: rgba(255,255,255,0.045); color: #F4F2FF; border: 1px solid rgba(255,255,255,0.09); border-radius: 14px; padding: 0px 14px; font-size: 14px; selection-background-color: rgba(155,123,255,0.55); selection-color: #FFFFFF; }
QLineEdit, QComboBox { min-height: 44px; }
QLineEdit:hover, QComboBox:hover { border: 1px solid rgba(255,255,255,0.18); background: rgba(255,255,255,0.06); }
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid rgba(201,184,255,0.75); background: rgba(255,255,255,0.065); }
QLineEdit:disabled, QComboBox:disabled { color: rgba(255,255,255,0.35); background: transparent; border: 1px dashed rgba(255,255,255,0.08); }
QComboBox { padding-left: 16px; font-weight: 500; }
QComboBox::drop-down { width: 34px; border: none; }
QComboBox::down-arrow { image: url("{arrow}"); width: 12px; height: 8px; }
QPlainTextEdit#Log { background: rgba(0,0,0,0.25); border-radius: 18px; border: 1px solid rgba(255,255,255,0.06); }
QLineEdit#Search { border-radius: 20px; min-height: 40px; }
QCheckBox { font-size: 14px; spacing: 12px; }
QCheckBox::indicator { width: 40px; height: 24px; }
QCheckBox::indicator:checked { image: url("{sw_on}"); }
QSlider::groove:horizontal, QSlider#Big::groove:horizontal { height: 4px; background: rgba(255,255,255,0.10); border-radius: 2px; }
QSlider::sub-page:horizontal, QSlider#Big::sub-page:horizontal { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #9B7BFF, stop:0.6 #FF7AC8, stop:1 #FFCF7A); border-radius: 2px; }
QSlider::handle:horizontal, QSlider#Big::handle:horizontal { width: 18px; height: 18px; margin: -7px 0; border-radius: 9px; background: #FFFFFF; border: 3px solid rgba(255,255,255,0.25); }
QSlider::handle:horizontal:hover, QSlider#Big::handle:horizontal:hover { border-color: rgba(255,207,122,0.7); }
QLabel[pill] { font-size: 11px; font-weight: 600; padding: 4px 10px; border-radius: 11px; }
QLabel[pill="ok"] { background: rgba(52,211,153,0.12); color: #7CF0B4; }
QLabel[pill="warn"] { background: rgba(252,211,77,0.12); color: #FCD34D; }
QLabel[pill="muted"] { background: rgba(255,255,255,0.06); color: rgba(255,255,255,0.66); }
QLabel[pill="accent"] { background: rgba(155,123,255,0.16); color: #D9CCFF; }
QLabel[pill="gold"] { background: rgba(255,197,49,0.16); color: #FFD970; }
QLabel#InfoDot { border: 1px solid rgba(255,255,255,0.16); background: transparent; color: rgba(255,255,255,0.62); }
QLabel#Bubble { background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.12); font-weight: 600; }
QScrollBar:vertical { width: 8px; margin: 4px 2px; }
QScrollBar::handle:vertical { background: rgba(255,255,255,0.10); border-radius: 2px; min-height: 40px; }
QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.22); }
QScrollBar:horizontal { height: 8px; margin: 2px 4px; }
QScrollBar::handle:horizontal { background: rgba(255,255,255,0.10); border-radius: 2px; }
QDialog { background: #0D0B18; })";

namespace {

// Makes a colour usable as part of a file name: "#5B6270" becomes "5B6270". Leading "#" characters
// alone are dropped, so an rgba(...) text would pass through with its brackets and commas. An
// empty colour stays empty.
std::string strip_hashes(std::string_view color) {
    while (!color.empty() && color.front() == '#') color.remove_prefix(1);
    // Copies the rest, so the result does not depend on the characters the argument points into.
    return std::string(color);
}

// Replaces every `open` name `close` field by its value; an unknown name is a programming error.
std::string fill(std::string_view text, std::string_view open,
                 const std::map<std::string, std::string, std::less<>>& values) {
    std::string out;
    // The extra quarter is a guess at how much the values add. It saves reallocations and sets no
    // limit, since the string still grows when the values need more.
    out.reserve(text.size() + text.size() / 4);
    std::size_t pos = 0;
    // One pass from left to right. Text before `pos` has already been copied to `out`, and each
    // round either copies an opening mark as plain text or replaces one field. Inserted values go
    // to `out` and are not searched again, so braces inside a value are not expanded.
    while (true) {
        std::size_t start = text.find(open, pos);
        // No further opening mark: the rest is plain text, and the append after the loop copies
        // it.
        if (start == std::string_view::npos) break;
        std::size_t name_start = start + open.size();
        std::size_t end = text.find('}', name_start);
        // Without a closing brace after this point no field can be complete, so the remaining
        // text, opening mark included, is copied unchanged.
        if (end == std::string_view::npos) break;
        std::string_view name = text.substr(name_start, end - name_start);
        // Tells a field from a rule when `open` is a bare "{". In "{arrow}" the text between the
        // braces is a plain name, while in "{ border: none; }" the spaces, colon and semicolon
        // rule it out. A field name may therefore hold just lower-case letters, digits and
        // underscores, and a rule body in AURA_QSS must not shrink to such a name, or it would be
        // looked up as a field.
        bool is_field = !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") ==
                                             std::string_view::npos;
        if (!is_field) {  // a rule's own brace
            // Copies up to and including the opening mark.
            out.append(text, pos, name_start - pos);
            // Steps past the opening mark, not past the closing brace found above, because that
            // brace may belong to a field inside the rule. In `{ image: url("{arrow}"); }` the
            // first search pairs the rule's brace with the end of "{arrow}". Going on right after
            // the rule's brace lets the next round find "{arrow}" itself.
            pos = name_start;
            continue;
        }
        // The map's std::less<> comparator lets the string_view be looked up without building a
        // std::string first.
        auto it = values.find(name);
        // A misspelt or forgotten field stops the build of the sheet and names the culprit;
        // otherwise the raw field would reach Qt's style sheet parser.
        if (it == values.end())
            throw std::out_of_range("style sheet field '" + std::string(name) + "' has no value");
        out.append(text, pos, start - pos);
        out += it->second;
        // Continues after the closing brace, so the field's own braces do not appear in the
        // result.
        pos = end + 1;
    }
    // Copies what follows the last field. For a text without fields this is the whole text, and
    // `text` comes back unchanged.
    out.append(text, pos);
    return out;
}

}  // namespace

// The colour goes into the picture twice: without "#" in the file name and in full as the stroke.
// "#5B6270" gives "arrow_5B6270.svg", so light and night arrows have separate files and do not
// replace each other. The colour is not checked, so it has to be something that fits both a file
// name and an SVG attribute, which the "#RRGGBB" tokens do.
std::string _arrow_svg(std::string_view color) {
    std::string c(color);
    return look::ensure_picture(
        "arrow_" + strip_hashes(color) + ".svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8" viewBox="0 0 12 8"><path d="M1 1.5l5 5 5-5" fill="none" stroke=")svg" +
            c + R"svg(" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg");
}

// Works as _arrow_svg does, with the "check_" prefix keeping a tick apart from an arrow of the
// same colour. The stroke takes the colour as given, "#" included.
std::string _check_svg(std::string_view color) {
    std::string c(color);
    return look::ensure_picture(
        "check_" + strip_hashes(color) + ".svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="14" viewBox="0 0 14 14"><path d="M3 7.4l2.6 2.6L11 4.4" fill="none" stroke=")svg" +
            c + R"svg(" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg");
}

// Draws a switch from the three colours, or returns the fixed night picture. The canvas sizes go
// with the indicator sizes in the sheets: 36 by 22 in BASE_QSS and 40 by 24 in AURA_QSS. A change
// to one needs the same change to the other, or the picture no longer fits its box.
std::string _switch_svg(bool on, std::string_view track, std::string_view knob, std::string_view edge,
                        bool aura) {
    // Returns early, so even `on` = false yields the "on" picture here.
    if (aura) {
        // Nothing in this drawing depends on an argument, so a constant file name is enough. The
        // track uses the same three gradient stops as the filled part of the sliders in AURA_QSS,
        // so switches and sliders match; change both places together. The glow circle has radius
        // 11 and is solid white to 0.55 of that, about 6, then fades out. The knob of radius 7 is
        // drawn last and covers the solid part.
        return look::ensure_picture(
            "switch_aura_on_v1.svg",
            R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="24" viewBox="0 0 40 24">)svg"
            R"svg(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0">)svg"
            R"svg(<stop offset="0" stop-color="#9B7BFF"/><stop offset="0.6" stop-color="#FF7AC8"/>)svg"
            R"svg(<stop offset="1" stop-color="#FFCF7A"/></linearGradient>)svg"
            R"svg(<radialGradient id="k" cx="0.5" cy="0.5" r="0.5"><stop offset="0.55" stop-color="#FFFFFF"/>)svg"
            R"svg(<stop offset="1" stop-color="#FFFFFF" stop-opacity="0"/></radialGradient></defs>)svg"
            R"svg(<rect x="1" y="3" width="38" height="18" rx="9" fill="url(#g)"/>)svg"
            R"svg(<circle cx="29" cy="12" r="11" fill="url(#k)" opacity="0.55"/>)svg"
            R"svg(<circle cx="29" cy="12" r="7" fill="#FFFFFF"/></svg>)svg");
    }
    // The name holds everything that varies in the drawing, so two different switches cannot share
    // a file. The enabled "on" switch becomes "switch_1_6D5BFF_FFFFFF_8A7CFF.svg". The state is
    // part of it because the same three colours could be asked for in both states. A new parameter
    // of the drawing has to go into the name as well.
    std::string name = std::string("switch_") + (on ? "1" : "0") + "_" + strip_hashes(track) + "_" +
                       strip_hashes(knob) + "_" + strip_hashes(edge) + ".svg";
    std::string svg =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="36" height="22" viewBox="0 0 36 22">)svg";
    // The stroke of 1.5 lies half outside the rectangle, hence the inset of 0.75: 0.75 + 34.5 +
    // 0.75 is 36 and 0.75 + 20.5 + 0.75 is 22, so the outline just reaches the canvas edge and is
    // not cut off. The corner radius of 10.25 is half the height, which makes the ends full half
    // circles.
    svg += R"svg(<rect x="0.75" y="0.75" width="34.5" height="20.5" rx="10.25" fill=")svg" +
           std::string(track) + R"svg(" stroke=")svg" + std::string(edge) + R"svg(" stroke-width="1.5"/>)svg";
    // The faint halo belongs to the "on" state and shares the knob's centre. It has to come before
    // the knob, since SVG paints later elements over earlier ones. With radius 10 around x = 25 it
    // ends at 35, inside the canvas.
    if (on)
        svg += R"svg(<circle cx="25" cy="11" r="10" fill=")svg" + std::string(knob) +
               R"svg(" opacity="0.25"/>)svg";
    // The two knob positions mirror each other on the 36 wide canvas: 11 from the left when off,
    // 25 when on, which is 11 from the right. The std::string around the first literal is needed
    // because two character pointers cannot be added.
    svg += std::string(R"svg(<circle cx=")svg") + (on ? "25" : "11") + R"svg(" cy="11" r="7.5" fill=")svg" +
           std::string(knob) + R"svg("/></svg>)svg";
    return look::ensure_picture(name, svg);
}

// Builds the map of values first and fills the texts afterwards, so a derived value has to be set
// before the fill() that uses it. An exception from a missing token, an unfilled field or a
// picture leaves the function with no sheet returned, while pictures made before it remain. A
// field added to BASE_QSS needs a token in both tables or an entry set here for both themes.
std::string stylesheet(const ThemeTable& t) {
    const bool night = t.night();
    std::map<std::string, std::string, std::less<>> v;
    // Makes the table's tokens available under their own names, copied into strings the map owns.
    // emplace keeps the first of two equal keys, which agrees with ThemeTable::at(). The
    // assignments below use operator[] instead, so a derived value would replace a token of the
    // same name.
    for (const auto& token : t.tokens()) v.emplace(std::string(token.key), std::string(token.value));
    // Returns a std::string so that the result can be joined with literals by +, which a
    // string_view does not offer in this form. An unknown key throws from at().
    auto tok = [&](std::string_view key) { return std::string(t.at(key)); };

    v["font"] = std::string(FONT);
    // "muted" is a "#" colour in both tables. An rgba token would not do here, as its text would
    // end up in the file name.
    v["arrow"] = _arrow_svg(t.at("muted"));
    if (night) {
        // The colours are given as track, knob, edge. These are fixed literals, not tokens, so a
        // change to the theme tables does not recolour the switches.
        v["sw_off"] = _switch_svg(false, "#1B1830", "#8E88AE", "#2C2848");
        // This picture is the same in both themes, so both calls lead to the same file name. At
        // night the checked rule in AURA_QSS replaces it with the gradient switch.
        v["sw_on"] = _switch_svg(true, "#6D5BFF", "#FFFFFF", "#8A7CFF");
        v["sw_off_dis"] = _switch_svg(false, "#1A1338", "#4A4270", "#2A2150");
        // Track and edge are equal here, so the outline merges with the track. This picture stays
        // in use at night: the base rule with both :checked and :disabled has more weight than the
        // :checked rule that AURA_QSS adds later.
        v["sw_on_dis"] = _switch_svg(true, "#3E3284", "#8C84B8", "#3E3284");
    } else {
        // The light set uses the same four field names as the night set. Both branches must fill
        // all four, because BASE_QSS refers to each of them and fill() throws on a gap.
        v["sw_off"] = _switch_svg(false, "#E3E6EB", "#FFFFFF", "#C9CED6");
        v["sw_on"] = _switch_svg(true, "#6D5BFF", "#FFFFFF", "#8A7CFF");
        v["sw_off_dis"] = _switch_svg(false, "#EEF0F4", "#D5D9E0", "#E3E6EB");
        v["sw_on_dis"] = _switch_svg(true, "#C7C3F5", "#8C84B8", "#C7C3F5");
    }
    // At night the page body and the scroll areas paint no ground of their own, so whatever lies
    // behind them shows through. The light theme fills them with the flat page colour.
    v["body_bg"] = night ? "transparent" : tok("page");
    // May be a gradient or a plain colour depending on the theme, so it fits where a brush is
    // accepted, as in the `background` of primary buttons and of the filled slider part. The
    // gradient runs from the top left (0,0) to the bottom right (1,1), in coordinates relative to
    // the painted box.
    v["primary"] =
        night ? "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " + tok("accent_hi") + ", stop:1 #4F46E5)"
              : tok("accent");
    // Follows the shape of "primary": a gradient at night, a flat colour by day, so that hovering
    // shifts the shade and not the kind of fill.
    v["primary_hover"] =
        night ? "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #8A7CFF, stop:1 " + tok("accent_hover") + ")"
              : tok("accent_hover");
    // Runs from top to bottom, as x stays 0 while y goes from 0 to 1. The "gold" token is
    // "#F5B70B" in both tables, so the two themes get the same text.
    v["gold_gradient"] =
        "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFD75A, stop:1 " + tok("gold") + ")";
    // The value carries its unit because the rule has just `font-size: @{h1_size};` around it.
    v["h1_size"] = night ? "36px" : "30px";
    // Disabled buttons: a flat face without the accent's colour, so they never pass for enabled
    // ones, and a quieter label that still reads (at least 3:1 against its face).
    v["btn_off_fg"] = night ? tok("muted") : "#767C88";
    // BASE_QSS uses this for both the face and the border of a disabled primary button, so the
    // border does not stand out.
    v["primary_off"] = night ? "#2A2547" : "#E4E1F8";
    v["primary_off_fg"] = night ? "#8F88BD" : "#6E6A9E";
    // The stage is dark in both themes (its picture under a dark veil).
    v["stage_h1_color"] = "#FFFFFF";
    // A literal, equal to the stageLine colour written out in BASE_QSS. Change both if the two
    // lines are to keep one tone.
    v["stage_sub_color"] = "#DCD6F5";
    // The eyebrow over the stage: the light theme's kicker violet reads 3.1:1 on the dark veil.
    v["stage_kicker_color"] = "#C9C0FF";
    // A plain colour in both themes, kept apart from "primary", which is a gradient at night.
    v["primary_border"] = night ? tok("accent_hi") : tok("accent");
    // At night the border is translucent white, rgba(255,255,255,0.16), and so takes on some of
    // what lies beneath it. By day it is the opaque "#D5D9E0".
    v["field_border"] = night ? tok("btn_b") : tok("input_border");
    // At night the search box and the log share the translucent "glass_in" ground with the other
    // input fields. By day the search box takes the slightly grey "subtle" and the log takes the
    // "card" white.
    v["search_bg"] = night ? tok("glass_in") : tok("subtle");
    v["log_bg"] = night ? tok("glass_in") : tok("card");
    // Transparent at night for the same effect as "body_bg", but the light value is the card
    // colour, not the page colour.
    v["editor_bg"] = night ? "transparent" : tok("card");
    v["modepick_border"] = night ? tok("btn_b") : tok("border");

    // With "@{" as the opening mark, the ordinary braces of the rules are never taken for fields,
    // so the base sheet needs no special care with them.
    std::string sheet = fill(BASE_QSS, "@{", v);
    if (night) {
        // A map of its own, because "sw_on" means another picture here than in `v`. It holds the
        // two fields AURA_QSS uses; a further {name} in that text needs an entry here, otherwise
        // fill() throws. The arrow is reused from `v`, so it keeps the night table's "muted"
        // colour.
        std::map<std::string, std::string, std::less<>> aura{
            {"arrow", v["arrow"]},
            {"sw_on", _switch_svg(true, "", "", "", true)},
        };
        // Appended, not put in front: at equal weight the later rule wins, and the night look
        // rests on that. AURA_QSS begins with a line break, so its first rule does not run into
        // the last base rule.
        sheet += fill(AURA_QSS, "{", aura);
    }
    return sheet;
}

// Takes its colours straight from the table and not from the finished sheet. The result has the
// same roles in both themes, with just the colours differing.
QPalette palette(const ThemeTable& t) {
    QPalette p;
    // The keys are views into the table's text and the map lives just for this call, so no key
    // strings are copied.
    std::map<std::string_view, QColor> colors;
    for (const auto& token : t.tokens()) {
        // Lets "#RRGGBB" values through and leaves out rgba(...) texts and the empty or "1" night
        // flag, none of which is in the "#" form parsed here.
        if (token.value.starts_with('#')) {
            // The length is passed along because a string_view need not end in a null character.
            colors.emplace(token.key,
                           QColor(QString::fromLatin1(token.value.data(), qsizetype(token.value.size()))));
        }
    }
    // Returns a reference into `colors`, which is not changed after the loop above, so the
    // reference holds until the function ends.
    auto color = [&](std::string_view key) -> const QColor& {
        auto it = colors.find(key);
        // Reached for a key the table lacks and also for one whose value is not a "#" colour. For
        // example, "glass" is "#FFFFFF" in the light table but rgba(18,15,34,0.80) in the dark
        // one, so a role tied to it would work by day and throw at night. Check both tables before
        // naming a new key below.
        if (it == colors.end())
            throw std::out_of_range("palette token '" + std::string(key) + "' is no colour");
        return it->second;
    };
    // Ties Qt's roles to token names. Each name used here has a "#" value in both tables, so
    // neither theme throws. Several roles share a token on purpose of contrast pairs: "text" goes
    // with "page" and "card", "on_accent" with "accent".
    const std::pair<QPalette::ColorRole, std::string_view> roles[] = {
        {QPalette::Window, "page"},
        {QPalette::WindowText, "text"},
        {QPalette::Base, "card"},
        {QPalette::AlternateBase, "subtle"},
        {QPalette::Text, "text"},
        {QPalette::Button, "card"},
        {QPalette::ButtonText, "text"},
        {QPalette::Highlight, "accent"},
        {QPalette::HighlightedText, "on_accent"},
        {QPalette::ToolTipBase, "card"},
        {QPalette::ToolTipText, "text"},
        {QPalette::PlaceholderText, "muted"},
        {QPalette::Mid, "border"},
        {QPalette::Link, "accent"},
    };
    // Without a colour group, setColor() sets the role for the active, inactive and disabled
    // groups alike.
    for (const auto& [role, key] : roles) p.setColor(role, color(key));
    // Has to follow the loop above, which also writes the disabled group and would overwrite these
    // entries. The three text roles turn to "muted" for disabled widgets, while the other roles
    // keep the colour they have when enabled.
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        p.setColor(QPalette::Disabled, role, color("muted"));
    }
    return p;
}

}  // namespace ostrel::qtui::theme
