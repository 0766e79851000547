// Qt Network's fetcher: not part of platform_qt. The program opens it with the network plugin
// (app/shell/NetworkPlugin.h); tests link it in (platform_qt_network).
#include "platform/qt/HttpFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include "platform/core/Scheduler.h"

namespace farvox::qtplatform {

namespace {

// One transfer. Shared by the reply's handlers, the time-out and the caller's handle; whichever
// ends it first wins and the others find it finished.
struct Transfer : std::enable_shared_from_this<Transfer> {
    core::Scheduler* scheduler = nullptr;
    HttpCompletion completion;
    // Not owned: the pointer turns null if the reply is deleted first, which the methods below
    // check before using it.
    QPointer<QNetworkReply> reply;
    // The pending scheduler task that may still end this transfer, or 0 when there is none. A task
    // that runs sets it to 0 first, so that finish() does not cancel the task it is called from.
    core::TaskId timeoutTask = 0;
    std::size_t maximumBodySize = 0;
    // Never grows beyond maximumBodySize, which keeps the subtraction in readAvailable() from
    // wrapping around.
    std::string body;
    bool finished = false;

    // The single way out of a transfer; a second call does nothing. The disconnect below can
    // release the reference held by the reply's finished handler, so the time-out and the handle
    // call this through a locked shared_ptr that keeps the transfer alive meanwhile.
    void finish(std::optional<HttpResponse> response, std::exception_ptr error) {
        if (finished) {
            return;
        }
        // Set before anything else, so that a call arriving while the reply is aborted or the
        // completion runs returns at once.
        finished = true;
        if (timeoutTask != 0) {
            scheduler->cancel(timeoutTask);
        }
        if (reply) {
            // Only our own handlers (their context is the reply): Qt's connections from the
            // reply to its network thread carry the abort that closes the connection.
            QObject::disconnect(reply, nullptr, reply, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        // Moved out before the call, because the completion may drop or cancel its own handle, and
        // that clears the completion member. Calling the member in place would destroy the
        // function while it runs.
        auto done = std::move(completion);
        completion = nullptr;
        if (done) {
            done(std::move(response), std::move(error));
        }
    }

    // Gives 0 when no HTTP status has arrived, which replyFinished() takes as the sign that there
    // is no response at all.
    int status() const {
        if (!reply) {
            return 0;
        }
        const auto value = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return value.isValid() ? value.toInt() : 0;
    }

    void readAvailable() {
        if (finished || !reply) {
            return;
        }
        const QByteArray chunk = reply->readAll();
        // A body of exactly the maximum passes. With a maximum of 7 and a first chunk of 16 bytes,
        // 7 bytes are kept, the response is marked as too large and the rest of the transfer is
        // aborted.
        if (body.size() + static_cast<std::size_t>(chunk.size()) > maximumBodySize) {
            body.append(chunk.constData(),
                        std::min<std::size_t>(chunk.size(), maximumBodySize - body.size()));
            finish(HttpResponse{status(), std::move(body), true}, nullptr);
            return;
        }
        body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }

    void replyFinished() {
        if (finished || !reply) {
            return;
        }
        // Picks up bytes that no readyRead has delivered yet. They can push the body over the
        // limit and finish the transfer, hence the second check.
        readAvailable();
        if (finished) {
            return;
        }
        const int statusCode = status();
        // Qt reports statuses such as 404 as errors too, so an error counts as a failed transfer
        // only when no status came with it. A 404 goes on to the caller as a normal response with
        // its body.
        if (reply->error() != QNetworkReply::NoError && statusCode == 0) {
            const auto code = reply->error();
            const auto kind = code == QNetworkReply::ConnectionRefusedError ||
                                      code == QNetworkReply::HostNotFoundError ||
                                      code == QNetworkReply::RemoteHostClosedError
                                  ? NetworkTransferError::Kind::connectionFailed
                                  : NetworkTransferError::Kind::other;
            finish(std::nullopt,
                   std::make_exception_ptr(NetworkTransferError(
                       kind, static_cast<int>(code), reply->errorString().toStdString())));
            return;
        }
        finish(HttpResponse{statusCode, std::move(body), false}, nullptr);
    }
};

// The caller's end of a transfer: dropping it cancels, so it must be kept for as long as the
// answer is wanted. It holds the transfer weakly, and after the transfer has ended it does
// nothing.
class TransferHandle final : public Cancellable {
  public:
    explicit TransferHandle(std::weak_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
    ~TransferHandle() override { cancel(); }
    void cancel() override {
        if (auto transfer = transfer_.lock()) {
            // Cleared first, so that finish() closes the connection and removes the time-out
            // without calling the caller back.
            transfer->completion = nullptr;
            transfer->finish(std::nullopt, nullptr);
        }
        transfer_.reset();
    }

  private:
    std::weak_ptr<Transfer> transfer_;
};

}  // namespace

QtHttpFetcher::QtHttpFetcher(core::Scheduler& scheduler) : scheduler_(scheduler) {}

QtHttpFetcher::~QtHttpFetcher() = default;

// The absent body is what makes send() issue a GET; a POST with an empty string still has a body
// and stays a POST.
CancellableHandle QtHttpFetcher::get(HttpRequest request, HttpCompletion completion) {
    return send(std::move(request), std::nullopt, std::move(completion));
}

CancellableHandle QtHttpFetcher::post(HttpRequest request, std::string body,
                                      HttpCompletion completion) {
    return send(std::move(request), std::move(body), std::move(completion));
}

// Starts one transfer and returns its handle. The completion is not called before this returns:
// answers come from the scheduler or from the reply's signals.
CancellableHandle QtHttpFetcher::send(HttpRequest request, std::optional<std::string> body,
                                      HttpCompletion completion) {
    auto transfer = std::make_shared<Transfer>();
    transfer->scheduler = &scheduler_;
    transfer->completion = std::move(completion);
    transfer->maximumBodySize = request.maximumBodySize;
    auto handle = std::make_unique<TransferHandle>(transfer);

    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        // Not an HTTP resource: answer with "no HTTP response", never inside this call.
        std::weak_ptr<Transfer> weak = transfer;
        // The queued answer takes the place of the time-out, so cancelling the handle also takes
        // it off the scheduler. The task owns the transfer, as there is no reply to keep it alive.
        transfer->timeoutTask = scheduler_.post([weak, transfer] {
            transfer->timeoutTask = 0;
            transfer->finish(HttpResponse{}, nullptr);
        });
        return handle;
    }

    // Made on the first real request and then shared by later ones. It has no cookie jar, so
    // cookies from one reply are not sent with the next request.
    if (!manager_) {
        manager_ = std::make_unique<QNetworkAccessManager>();
        manager_->setCookieJar(nullptr);
    }
    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                                QNetworkRequest::Manual);
    // A GET follows redirects except from https to http. A POST follows none, so its body is not
    // sent on to another address, and the caller gets the 3xx status itself.
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute,
        body ? QNetworkRequest::ManualRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(QByteArray::fromStdString(name),
                                    QByteArray::fromStdString(value));
    }
    QNetworkReply* reply = body ? manager_->post(networkRequest, QByteArray::fromStdString(*body))
                                : manager_->get(networkRequest);
    transfer->reply = reply;
    std::weak_ptr<Transfer> weak = transfer;
    // Weak, unlike the finished handler below, which alone is enough to own the transfer. The
    // reply is also the context of both handlers, which is how finish() finds and disconnects
    // them.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        if (auto t = weak.lock()) {
            t->readAvailable();
        }
    });
    // The reply keeps the transfer alive until it ends.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [transfer] { transfer->replyFinished(); });
    // Limits the whole transfer from this moment on; arriving data does not extend it. The weak
    // pointer keeps a waiting time-out from holding on to a transfer that is gone.
    transfer->timeoutTask = scheduler_.postAfter(request.timeout, [weak] {
        if (auto t = weak.lock()) {
            t->timeoutTask = 0;
            t->finish(std::nullopt, std::make_exception_ptr(NetworkTransferError(
                                        NetworkTransferError::Kind::timedOut,
                                        static_cast<int>(QNetworkReply::TimeoutError),
                                        "The request timed out.")));
        }
    });
    return handle;
}

}  // namespace farvox::qtplatform
