#pragma once
// Test helper: records every message box instead of showing it. While a MessageRecorder lives it is the
// display callback (both MessageDialogHook and MessageDialogHookEx); its destructor puts the previous
// callbacks back. Each message gets the next queued answer, or the default answer (mrOk, 1).
//
//     mv::testing::MessageRecorder messages;
//     messages.answer(mv::mrNo);
//     EXPECT_EQ(codeThatAsks(), ...);
//     ASSERT_EQ(messages.count(), 1);
//     EXPECT_EQ(messages.last().shownText, "...");
//
// Header only, usable from the tests of every folder.
#include "base/mvuMessages.h"
#include "platform/TaskDialog.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <stdexcept>
#include <vector>

namespace mv::testing {

struct RecordedMessage {
    TmvMessageKind kind = mkError;
    QString caption;
    QString text; // as passed (a pattern only when args is not empty)
    QString detail;
    FormatArgs args;
    QString shownText; // what the display shows: MessageText(text, args)
    TmvMessageDialogType dialogType = mdtNone;
    TmvMessageButtons buttons;
    QStringList customButtons;
    bool withVerification = false; // came through MessageDialogHookEx
    QString verificationText;
    bool verificationChecked = false; // the state passed in
};

class MessageRecorder {
public:
    MessageRecorder() : m_savedHook(MessageDialogHook), m_savedHookEx(MessageDialogHookEx)
    {
        MessageDialogHook = [this](TmvMessageKind kind, const QString &caption, const QString &text,
                                   const QString &detail, const FormatArgs &args,
                                   TmvMessageDialogType dialogType, TmvMessageButtons buttons,
                                   const QStringList &customButtons) {
            RecordedMessage message =
                record(kind, caption, text, detail, args, dialogType, buttons, customButtons);
            m_messages.push_back(message);
            return nextAnswer();
        };
        MessageDialogHookEx = [this](TmvMessageKind kind, const QString &caption, const QString &text,
                                     const QString &detail, const FormatArgs &args,
                                     TmvMessageDialogType dialogType, TmvMessageButtons buttons,
                                     const QStringList &customButtons, const QString &verificationText,
                                     bool &verificationChecked) {
            RecordedMessage message =
                record(kind, caption, text, detail, args, dialogType, buttons, customButtons);
            message.withVerification = true;
            message.verificationText = verificationText;
            message.verificationChecked = verificationChecked;
            m_messages.push_back(message);
            verificationChecked = m_verificationAnswer;
            return nextAnswer();
        };
    }
    ~MessageRecorder()
    {
        MessageDialogHook = m_savedHook;
        MessageDialogHookEx = m_savedHookEx;
    }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    // Queues the answer of the next message (in order, one per message).
    void answer(int result) { m_answers.push_back(result); }
    // The answer when the queue is empty.
    void setDefaultAnswer(int result) { m_defaultAnswer = result; }
    // The state of the verification check box written back by the Ex callback.
    void setVerificationAnswer(bool checked) { m_verificationAnswer = checked; }

    int count() const { return int(m_messages.size()); }
    bool isEmpty() const { return m_messages.empty(); }
    const std::vector<RecordedMessage> &messages() const { return m_messages; }
    const RecordedMessage &at(int index) const { return m_messages.at(size_t(index)); }
    const RecordedMessage &last() const
    {
        if (m_messages.empty())
            throw std::out_of_range("MessageRecorder: no message recorded");
        return m_messages.back();
    }
    // The shown texts in order.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const RecordedMessage &message : m_messages)
            texts << message.shownText;
        return texts;
    }
    void clear() { m_messages.clear(); }

private:
    // Formats as the real display does, so a pattern that does not fit its arguments raises here too.
    static RecordedMessage record(TmvMessageKind kind, const QString &caption, const QString &text,
                                  const QString &detail, const FormatArgs &args,
                                  TmvMessageDialogType dialogType, TmvMessageButtons buttons,
                                  const QStringList &customButtons)
    {
        RecordedMessage message;
        message.kind = kind;
        message.caption = caption;
        message.text = text;
        message.detail = detail;
        message.args = args;
        message.shownText = MessageText(text, args);
        message.dialogType = dialogType;
        message.buttons = buttons;
        message.customButtons = customButtons;
        return message;
    }
    int nextAnswer()
    {
        if (m_answers.empty())
            return m_defaultAnswer;
        const int result = m_answers.front();
        m_answers.pop_front();
        return result;
    }

    TmvMessageDialogProc m_savedHook;
    TmvMessageDialogProcEx m_savedHookEx;
    std::vector<RecordedMessage> m_messages;
    std::deque<int> m_answers;
    int m_defaultAnswer = mrOk;
    bool m_verificationAnswer = false;
};

} // namespace mv::testing
