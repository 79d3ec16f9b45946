#pragma once
// The type and colours the panel's sections share: pixel-sized fonts, secondary and tertiary text,
// orange warnings, notes that wrap, and the small controls beside them.

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

class QAbstractButton;
class QEvent;
class QFontMetrics;
class QLabel;
class QWidget;

namespace pulsebay::app::sectionStyle {

enum class Tone { primary, secondary, tertiary, warning };

QString qt(std::string_view text);

// The widget's font at `pixels`, with a weight. (The usual UI fonts already draw digits of equal
// width, which rates and timers rely on; Qt 6.4 cannot ask a font for them.)
QFont font(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);

// A plain-text label in `pixels` and `tone`; `wraps` lets it take as many lines as it needs.
QLabel* label(const QString& text, int pixels, Tone tone, bool wraps, QWidget* parent = nullptr,
              QFont::Weight weight = QFont::Normal);
// `text` with a zero-width space between the characters of each word wider than `width` (a long
// quoted entry, a path), so that a wrapping label breaks inside it instead of running past its edge.
QString breakable(const QString& text, const QFontMetrics& metrics, int width);
// Colours a label's text; resolved from its palette, so call again on a palette change.
void setTone(QWidget* widget, Tone tone);

// Colours every widget under `root` that has a tone again, from the current palette (after a switch
// between a light and a dark desktop).
void restyle(QWidget* root);
// The event says the palette (or the desktop's) changed.
bool isThemeChange(const QEvent* event);

// A plain container for part of a section: the toned labels in it follow its own palette changes
// (a section's restyle runs before its children have the new palette).
QWidget* area(QWidget* parent);

// A section heading: 11 px, semibold, secondary.
QLabel* heading(const QString& text, QWidget* parent = nullptr);

// WCAG contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// The accent made darker or lighter, as far as needed, to stand at least 3:1 against `around`.
QColor accentFill(const QColor& accent, const QColor& around);
// `accent` made darker or lighter, as far as needed, to stand at least `wanted`:1 against `around`.
QColor readableOn(const QColor& accent, const QColor& around, double wanted);

// Makes `label` a link to `target` showing `text` (plain), in the palette's link colour made to read
// at 4.5:1 against the window; `restyle` colours it again after a palette change.
void makeLink(QLabel* label, const QString& target, const QString& text);

// A small push-style button.
void makeSmall(QAbstractButton* button);
// A text button without a frame (the link and borderless styles).
void makeBorderless(QAbstractButton* button, int pixels);

}  // namespace pulsebay::app::sectionStyle
