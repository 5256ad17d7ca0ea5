// Notification e-mails sent in the background, one at a time and in the order they were asked for, so
// that a slow, silent or failing mail server never holds up the watching. A failure is told without a
// box: a line in "Global log.txt" with the server's reason, then the Failed signal (for a balloon).
#pragma once

#include "app/core/AccountItemData.h"
#include "app/core/DetectionReport.h"
#include "app/core/MailMessage.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TMailSender : public QObject {
    Q_OBJECT
public:
    // At most this many messages wait behind the one being sent, and their screenshots together take at
    // most MaxWaitingCaptureBytes (one message always may wait, whatever its screenshot's size).
    static constexpr int MaxWaitingMessages = 8;
    static constexpr size_t MaxWaitingCaptureBytes = size_t{256} << 20;

    explicit TMailSender(QObject* parent = nullptr);
    // Ends the exchange under way within about a second; waiting messages are not sent.
    ~TMailSender() override;

    // Queues the item's notification through account; both are copied, the capture too (the screenshot
    // is made on the sending thread). A message that cannot be queued fails at once.
    void SendEMailNotification(const TAccountItemData& account, const TEMailNotice& notice);
    // Queues message; done runs on this object's thread with an empty text when it was sent, else the
    // reason. Nothing is logged for it.
    void SendMessage(const TAccountItemData& account, const TMailMessage& message,
                     std::function<void(const QString&)> done);
    // Messages being sent or waiting.
    int Pending() const;

signals:
    void Sent(const QString& itemName);
    // After the line in "Global log.txt".
    void Failed(const QString& itemName, const QString& reason);

private:
    struct TJob {
        TAccountItemData Account;
        TMailMessage Message;
        std::shared_ptr<const TScanPicture> Capture; // encoded as the attachment when sending
        bool AttachScreenshot = false;
        QString ItemName;
        std::function<void(const QString&)> Done;
    };
    // Takes job when there is room for it; else leaves it with the caller.
    bool Queue(std::unique_ptr<TJob>& job);
    void Run();
    void Finish(const QString& itemName, const QString& error);

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::unique_ptr<TJob>> FWaiting;
    size_t FWaitingCaptureBytes = 0;
    bool FSending = false;
    bool FStopping = false;
    int FDropped = 0; // refused since the last message that could wait; main thread only
    std::atomic<bool> FCancel{false};
    std::thread FThread; // last: started when everything above exists
};
