<?php
// Shows what PHP received for this request.
$visits = (int)($_COOKIE['visits'] ?? 0) + 1;
setcookie('visits', (string)$visits);
function show($value) { return htmlspecialchars(var_export($value, true)); }
?><!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Your request</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<main>
<h1>Your request</h1>
<p><?= htmlspecialchars($_SERVER['REQUEST_METHOD']) ?> <code><?= htmlspecialchars($_SERVER['REQUEST_URI']) ?></code>,
visit number <?= $visits ?> (counted in a cookie), PHP <?= PHP_VERSION ?>.</p>
<h2>Query</h2>
<pre><?= show($_GET) ?></pre>
<h2>Form</h2>
<form method="post" action="request.php?from=form">
<label>Name <input name="name" value="<?= htmlspecialchars($_POST['name'] ?? '') ?>"></label>
<button>Send</button>
</form>
<pre><?= show($_POST) ?></pre>
<h2>Cookies</h2>
<pre><?= show($_COOKIE) ?></pre>
<p><a href="request.php?a=1&amp;b=two">Try a query</a> · <a href="index.html">Back</a></p>
</main>
</body>
</html>
