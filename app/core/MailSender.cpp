/*
 * Sends e-mails one at a time on a worker thread and hands each outcome back on the owner's
 * thread. The owner's thread adds jobs through Queue, which wakes Run. Run takes the oldest job
 * under FLock, sends it with FCancel as its stop flag, and posts the result back with a queued
 * call. That call runs the job's Done, or goes through Finish to log and signal. FWaiting,
 * FWaitingCaptureBytes, FSending and FStopping are shared by both threads and touched only under
 * FLock.
 */
#include "app/core/MailSender.h"

#include "app/core/DetectionLog.h"
#include "app/core/EMailNotification.h"

#include <QDateTime>
#include <QPointer>

// Run starts at once on the new thread and uses FLock, FWake and FWaiting straight away, so those
// members must already be built.
TMailSender::TMailSender(QObject* parent) : QObject(parent), FThread([this] { Run(); }) {}

// FStopping is set under the lock so Run's wait predicate cannot miss it; the cleared jobs are
// dropped without their Done ever running.
TMailSender::~TMailSender() {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
        FWaiting.clear();
    }
    // FCancel is the flag handed to SendSMTPMessage, so it is how the exchange under way is
    // stopped; join then waits for Run to return.
    FCancel = true;
    FWake.notify_all();
    FThread.join();
}

int TMailSender::Pending() const {
    const std::lock_guard lock(FLock);
    // A job counts from Queue until Run has posted its result; FSending covers the one already
    // taken out of FWaiting.
    return static_cast<int>(FWaiting.size()) + (FSending ? 1 : 0);
}

// Only SMTPConnectionFor's exception matters here; a refusal is reported at once through Finish on
// the caller's thread, never queued.
void TMailSender::SendEMailNotification(const TAccountItemData& account, const TEMailNotice& notice) {
    QString refusal;
    try {
        // Settings that must not be sent with fail now, in the order of the detections.
        SMTPConnectionFor(account);
    } catch (const std::exception& error) {
        refusal = QString::fromUtf8(error.what());
    }
    if (!refusal.isEmpty()) {
        Finish(notice.ItemName, refusal);
        return;
    }
    auto job = std::make_unique<TJob>();
    job->Account = account;
    // The message is built without a picture; the screenshot is attached on the worker thread from
    // the copied capture.
    job->Message = NotificationMessage(notice, nullptr);
    job->AttachScreenshot = notice.AttachScreenshot;
    if (notice.AttachScreenshot && notice.BitmapScreenCapture != nullptr)
        job->Capture = std::make_shared<const TScanPicture>(*notice.BitmapScreenCapture);
    job->ItemName = notice.ItemName;
    // FDropped counts notifications refused since the last one that was queued. Only the first
    // refusal goes through Finish, and the next accepted one logs the rest. Example: five refused
    // gives one Failed, then a log line saying 4 more were not sent.
    if (Queue(job)) {
        if (FDropped > 1)
            LogGlobalError(LogTimeText(QDateTime::currentDateTime()) +
                           QStringLiteral(" %1 more e-mails were not sent while earlier ones waited for the "
                                          "mail server.")
                               .arg(FDropped - 1));
        FDropped = 0;
        return;
    }
    // A full queue is told once, not with every detection while the server keeps everyone waiting.
    if (FDropped++ == 0)
        Finish(
            notice.ItemName,
            QStringLiteral("%1 earlier e-mails still wait for the mail server; this one is dropped, and so "
                           "are further ones until there is room again.")
                .arg(Pending()));
}

void TMailSender::SendMessage(const TAccountItemData& account, const TMailMessage& message,
                              std::function<void(const QString&)> done) {
    auto job = std::make_unique<TJob>();
    job->Account = account;
    job->Message = message;
    job->Done = std::move(done);
    // On refusal Done runs straight away on the caller's thread; Queue left job with the caller,
    // so it can still be used.
    if (!Queue(job))
        job->Done(QStringLiteral("Too many e-mails wait for the mail server."));
}

// Bytes count four per pixel. An empty queue always takes the job; otherwise both limits must
// hold, so with 8 waiting even a job without a capture is refused. The job being sent counts
// against neither limit.
bool TMailSender::Queue(std::unique_ptr<TJob>& job) {
    const size_t bytes = job->Capture ? job->Capture->Pixels.size() * sizeof(uint32_t) : 0;
    {
        const std::lock_guard lock(FLock);
        const bool room = FWaiting.empty() || (static_cast<int>(FWaiting.size()) < MaxWaitingMessages &&
                                               FWaitingCaptureBytes + bytes <= MaxWaitingCaptureBytes);
        if (!room)
            return false;
        FWaitingCaptureBytes += bytes;
        FWaiting.push_back(std::move(job));
    }
    FWake.notify_one();
    return true;
}

void TMailSender::Run() {
    for (;;) {
        std::unique_ptr<TJob> job;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
            // FStopping is checked before a job is taken, so once destruction begins no waiting
            // job is started.
            if (FStopping)
                return;
            job = std::move(FWaiting.front());
            FWaiting.pop_front();
            // The same size formula as Queue, so FWaitingCaptureBytes stays the sum of the
            // captures still waiting.
            FWaitingCaptureBytes -= job->Capture ? job->Capture->Pixels.size() * sizeof(uint32_t) : 0;
            // Set in the same locked step as the pop, so Pending never misses a job that is
            // between the queue and the send.
            FSending = true;
        }
        QString error;
        bool unattached = false;
        try {
            if (job->AttachScreenshot) {
                unattached = !AttachScreenshot(job->Message, job->Capture.get());
                // The pixels are freed before the slow SMTP exchange. A screenshot that could not
                // be attached only sets unattached, and the message is still sent.
                job->Capture.reset();
            }
            SendSMTPMessage(job->Account, job->Message, &FCancel);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        // The answer goes to the owner's thread; a sender already destroyed drops it.
        QPointer<TMailSender> self(this);
        // Everything is captured by value. Done runs whether or not the sender still exists;
        // Finish runs only while self is alive.
        QMetaObject::invokeMethod(
            this,
            [self, itemName = job->ItemName, done = std::move(job->Done), error, unattached] {
                if (unattached)
                    LogGlobalError(LogTimeText(QDateTime::currentDateTime()) +
                                   QStringLiteral(" E-mail for \"") + itemName + QStringLiteral("\": ") +
                                   QString::fromLatin1(ScreenshotNotAttached));
                if (done)
                    done(error);
                else if (self)
                    self->Finish(itemName, error);
            },
            Qt::QueuedConnection);
        // Cleared only after the result is posted, so Pending counts the job until its outcome is
        // on its way.
        const std::lock_guard lock(FLock);
        FSending = false;
    }
}

// An empty error means the message was sent.
void TMailSender::Finish(const QString& itemName, const QString& error) {
    if (error.isEmpty()) {
        emit Sent(itemName);
        return;
    }
    LogGlobalError(LogTimeText(QDateTime::currentDateTime()) + QStringLiteral(" E-mail for \"") + itemName +
                   QStringLiteral("\" not sent: ") + error);
    emit Failed(itemName, error);
}
