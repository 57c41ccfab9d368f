#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// Records every message sent to Qt's message handler while it lives, and puts
// the previous handler back when it goes. Messages other than info ones are also
// passed on, so that QtTest still sees warnings.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category; // "(null)" for a null category
        bool hasFile;
        int line;
        bool hasFunction;
        QString text;
    };

    MessageCapture() : outer(current), previous(qInstallMessageHandler(handler)) { current = this; }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        current = outer;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    const QVector<Message> &messages() const { return recorded; }
    // The texts of all messages, in order.
    QStringList texts() const
    {
        QStringList list;
        for (const Message &m : recorded)
            list << m.text;
        return list;
    }
    bool contains(const QString &part) const
    {
        for (const Message &m : recorded) {
            if (m.text.contains(part))
                return true;
        }
        return false;
    }
    void clear() { recorded.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        current->recorded.append(
            {type,
             context.category ? QString::fromLatin1(context.category) : QStringLiteral("(null)"),
             context.file != nullptr, context.line, context.function != nullptr, text});
        if (type != QtInfoMsg && current->previous)
            current->previous(type, context, text);
    }

    inline static MessageCapture *current = nullptr;
    MessageCapture *outer;
    QtMessageHandler previous;
    QVector<Message> recorded;
};
